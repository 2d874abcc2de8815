/*
 * Writes and reads one uniform definition: a name and three floats. The JSON keys are min_val,
 * max_val and default_val, and the binary order is name, minimum, maximum, default.
 */
#include "render/UniformDef.h"

#include "content/Json.h"

namespace beatline {

Json UniformDef::toJson(const SideFiles*) const {
    // The floats are widened to double for JSON.
    return {{"name", name},
            {"min_val", double(min_value)},
            {"max_val", double(max_value)},
            {"default_val", double(default_value)}};
}

// This order must match fromBinary, and it gives the 20-byte minimum that kMinRecordSize states.
void UniformDef::toBinary(PackageOut& out) const {
    out.writeString(name);
    out.writeF32(min_value);
    out.writeF32(max_value);
    out.writeF32(default_value);
}

// Only floating values count: stored projects write 1.0, and an integral 1 reads as 0.
void UniformDef::fromJson(const Json& value, const SideFiles&) {
    name = jsonString(value, "name");
    min_value = float(jsonFloat(value, "min_val"));
    max_value = float(jsonFloat(value, "max_val"));
    default_value = float(jsonFloat(value, "default_val"));
}

void UniformDef::fromBinary(PackageIn& in) {
    name = in.readString("uniform name");
    min_value = in.readF32("uniform minimum");
    max_value = in.readF32("uniform maximum");
    default_value = in.readF32("uniform default");
}

} // namespace beatline
