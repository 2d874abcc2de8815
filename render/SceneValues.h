#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace beatline {

// What an event's tracks give one draw of a scene, evaluated by the timeline at the
// frame's beat. The scene applies them to its own copies of the cameras and of its
// model's pose; the records keep what was read. A default-made value is an event
// without scene tracks.
struct SceneValues {
    // The camera's position, direction and up, x, y, z each; an empty one keeps the
    // value of the scene's camera record.
    std::array<std::optional<float>, 9> camera;
    float light_distance = 50.0f; // half the side of the light's orthographic box
    // The light's place, in light distances from the camera, per axis; an empty one
    // leaves that axis of the light where a new light camera has it.
    std::array<std::optional<float>, 3> light;
    int32_t animation_index = 0;     // one animation with a skeleton, a bit mask of animations without
    float animation_position = 0.0f; // 0 to 1 through the animation
};

} // namespace beatline
