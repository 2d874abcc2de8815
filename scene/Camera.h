#pragma once

#include "content/ISerializable.h"

#include <glm/glm.hpp>

#include <cstddef>

namespace beatline {

// A viewpoint of a 3D scene. Positions are in the model's world units; the timeline
// moves the camera every frame. Projections are right-handed with clip depth -1 to 1.
class Camera : public ISerializable {
  public:
    glm::vec3 position{300.0f, 50.0f, 0.0f};
    // The point looked at, or with `direction_mode` the viewing direction (any length).
    glm::vec3 direction{0.0f, 0.0f, 0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float aspect = 1.0f; // width / height, perspective only
    float fov = 45.0f;   // vertical field of view in degrees, perspective only
    float znear = 1.0f;
    float zfar = 1000.0f;
    bool direction_mode = false;
    // Not stored in either form: only the light camera of a scene is orthographic.
    bool orthographic = false;
    float ortho_size = 100.0f; // half the width and half the height of the orthographic box

    // position, direction, up, aspect, fov, znear, zfar, direction_mode.
    static constexpr size_t kRecordSize = 53;

    Camera() = default;
    explicit Camera(PackageIn& in);
    explicit Camera(const Json& value);

    glm::mat4 viewMatrix() const;
    glm::mat4 projectionMatrix() const;

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

} // namespace beatline
