#pragma once

#include <cstdint>

namespace beatline {

// The vertex inputs of every 3D shader: the glTF attributes that are uploaded and the
// locations they arrive at. Shaders read them by location; no names are bound.
// Integer attributes keep their integers (glVertexAttribIPointer); the others arrive
// as floats, never normalised, whatever the accessor's component type.
struct VertexAttribute {
    const char* name;
    uint32_t location;
    bool integer;
};

inline constexpr VertexAttribute kVertexAttributes[] = {
    {"POSITION", 0, false}, {"NORMAL", 1, false},    {"TEXCOORD_0", 2, false},
    {"JOINTS_0", 3, true},  {"WEIGHTS_0", 4, false},
};

} // namespace beatline
