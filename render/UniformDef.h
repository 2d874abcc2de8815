#pragma once

#include "content/ISerializable.h"

#include <cstdint>
#include <string>

namespace beatline {

// A float uniform that a program declares and the timeline drives. The range is
// carried for the authoring tool; the player only uses the default.
class UniformDef : public ISerializable {
  public:
    std::string name; // the GLSL name in the owning program
    float min_value = 0.0f;
    float max_value = 1.0f;
    float default_value = 0.0f;

    UniformDef() = default;
    explicit UniformDef(PackageIn& in) { UniformDef::fromBinary(in); }
    explicit UniformDef(const Json& value) { UniformDef::fromJson(value, SideFiles::none()); }

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

    // Name string and three floats.
    static constexpr size_t kMinRecordSize = 8 + 3 * 4;
};

} // namespace beatline
