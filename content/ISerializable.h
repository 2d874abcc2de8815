#pragma once

#include "content/JsonFwd.h"
#include "content/PackageStream.h"
#include "content/SideFiles.h"

namespace beatline {

// The contract of every content class: two forms, the binary package record and
// the JSON project form. `toBinary` and `fromBinary` of one class agree field for field.
class ISerializable {
  public:
    // With `external` set, content kept in side files (blobs, shader sources) is
    // written there and left out of the value; with null it is embedded (blobs as Base64).
    virtual Json toJson(const SideFiles* external) const = 0;
    virtual void toBinary(PackageOut& out) const = 0;
    // `files` is where side files named by the value are read from.
    virtual void fromJson(const Json& value, const SideFiles& files) = 0;
    virtual void fromBinary(PackageIn& in) = 0;
    virtual ~ISerializable() = default;
};

} // namespace beatline
