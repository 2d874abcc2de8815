#pragma once

#include "content/ByteBuffer.h"

#include <memory>
#include <string>

namespace beatline {

// A named blob that a production carries along; nothing in the player reads it.
class Data : public ISerializable {
  public:
    std::unique_ptr<ByteBuffer> buffer = std::make_unique<ByteBuffer>();
    std::string name; // also the side file's path in the project form

    Data() = default;
    explicit Data(PackageIn& in) { Data::fromBinary(in); }
    Data(const Json& value, const SideFiles& files) { Data::fromJson(value, files); }

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

} // namespace beatline
