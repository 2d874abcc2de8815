/*
 * Holds a camera's placement and lens, turns them into view and projection matrices, and reads and
 * writes them as JSON or as binary package data. The binary writer and reader go through the same
 * fields in the same order, so changing one needs the same change in the other. The orthographic
 * flag and size enter only the projection. The two constructors fill the camera by calling this
 * class's own readers.
 */
#include "scene/Camera.h"
#include "content/Json.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace beatline {

namespace {

// A number reads as its value; anything else reads as 0.
glm::vec3 jsonVec3(const Json& value) {
    glm::vec3 v(0.0f);
    if (!value.is_array()) return v;
    for (size_t i = 0; i < 3 && i < value.size(); ++i)
        v[int(i)] = float(jsonFloat(value[i]));
    return v;
}

Json vec3Json(const glm::vec3& v) {
    return Json::array({double(v.x), double(v.y), double(v.z)});
}

glm::vec3 readVec3(PackageIn& in, const char* what) {
    glm::vec3 v;
    v.x = in.readF32(what);
    v.y = in.readF32(what);
    v.z = in.readF32(what);
    return v;
}

void writeVec3(PackageOut& out, const glm::vec3& v) {
    out.writeF32(v.x);
    out.writeF32(v.y);
    out.writeF32(v.z);
}

} // namespace

Camera::Camera(PackageIn& in) {
    Camera::fromBinary(in);
}

Camera::Camera(const Json& value) {
    Camera::fromJson(value, SideFiles::none());
}

glm::mat4 Camera::viewMatrix() const {
    // In direction mode `direction` is a heading; otherwise it is the point looked at. For
    // example, at position (0, 0, 5) a direction of (0, 0, -2) aims at (0, 0, 4) in direction mode
    // and at (0, 0, -2) otherwise.
    const glm::vec3 target = direction_mode ? position + glm::normalize(direction) : direction;
    return glm::lookAt(position, target, up);
}

glm::mat4 Camera::projectionMatrix() const {
    if (orthographic) return glm::ortho(-ortho_size, ortho_size, -ortho_size, ortho_size, znear, zfar);
    // glm's perspective, written out because its assertions reject the zero aspect
    // that a hand-edited project can hold; the factor is the stored projects' degrees
    // to radians.
    const float t = std::tan(fov * 0.017453292f * 0.5f);
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / (aspect * t);
    m[1][1] = 1.0f / t;
    // These two terms map eye-space depth -znear to -1 and -zfar to 1 in clip space, as OpenGL
    // expects.
    m[2][2] = -(zfar + znear) / (zfar - znear);
    m[2][3] = -1.0f;
    m[3][2] = -(2.0f * zfar * znear) / (zfar - znear);
    return m;
}

Json Camera::toJson(const SideFiles*) const {
    return {{"position", vec3Json(position)},
            {"direction", vec3Json(direction)},
            {"up", vec3Json(up)},
            {"aspect", double(aspect)},
            {"fov", double(fov)},
            {"znear", double(znear)},
            {"zfar", double(zfar)},
            {"direction_mode", direction_mode}};
}

// The order here must match fromBinary field for field, since the package stores no names.
void Camera::toBinary(PackageOut& out) const {
    writeVec3(out, position);
    writeVec3(out, direction);
    writeVec3(out, up);
    out.writeF32(aspect);
    out.writeF32(fov);
    out.writeF32(znear);
    out.writeF32(zfar);
    out.writeBool(direction_mode);
}

// A member that is missing or not an array leaves that vector at zero, through jsonVec3.
void Camera::fromJson(const Json& value, const SideFiles&) {
    position = jsonVec3(jsonMember(value, "position"));
    direction = jsonVec3(jsonMember(value, "direction"));
    up = jsonVec3(jsonMember(value, "up"));
    aspect = float(jsonFloat(value, "aspect"));
    fov = float(jsonFloat(value, "fov"));
    znear = float(jsonFloat(value, "znear"));
    zfar = float(jsonFloat(value, "zfar"));
    direction_mode = jsonBool(value, "direction_mode");
}

void Camera::fromBinary(PackageIn& in) {
    position = readVec3(in, "camera position");
    direction = readVec3(in, "camera direction");
    up = readVec3(in, "camera up vector");
    aspect = in.readF32("camera aspect");
    fov = in.readF32("camera field of view");
    znear = in.readF32("camera near plane");
    zfar = in.readF32("camera far plane");
    direction_mode = in.readBool("camera direction mode");
}

} // namespace beatline
