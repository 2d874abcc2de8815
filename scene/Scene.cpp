/*
 * Reads, writes and links one scene record. Both constructors fill the record through Scene's own
 * fromBinary or fromJson. After every collection is read, resolveReferences (package ids) or
 * resolveNames (project names) links the root node's model and the camera scene, and logs a
 * warning for each one not found. Either then checks that a camera to draw with remains. toBinary
 * and fromBinary must keep the same fields in the same order.
 */
#include "scene/Scene.h"
#include "content/Json.h"

#include "content/Log.h"
#include "scene/Model.h"

#include <cstdio>

namespace beatline {

Scene::Scene(PackageIn& in) {
    Scene::fromBinary(in);
}

Scene::Scene(const Json& value, const SideFiles& files) {
    Scene::fromJson(value, files);
}

bool Scene::hasCameraToDrawWith() const {
    // Borrowing the whole camera lets the other scene's camera decide. With no camera scene, or
    // when only its direction is borrowed, the scene's own camera is needed.
    if (camera_scene && !camera_scene_only_direction) return camera_scene->camera != nullptr;
    return camera != nullptr;
}

void Scene::reportMissing(const std::string& what) const {
    logFormat(LogLevel::Warning, LogTopic::Reference, "scene", "Scene \"%s\": no %s; it is left out",
              name.c_str(), what.c_str());
}

void Scene::reportMissingCamera() const {
    if (!hasCameraToDrawWith())
        logFormat(LogLevel::Warning, LogTopic::Reference, "scene",
                  "Scene \"%s\": no camera to draw with; it is not drawn", name.c_str());
}

void Scene::resolveReferences(const IdMap& ids) {
    // A model id of 0 means the root node names no model, so nothing is looked up or reported.
    if (root_node && root_node->model_id != 0) {
        root_node->model = ids.find<Model>(root_node->model_id);
        if (!root_node->model) reportMissing("model with id " + std::to_string(root_node->model_id));
    }
    if (camera_scene_id != 0) {
        camera_scene = ids.find<Scene>(camera_scene_id);
        if (!camera_scene) reportMissing("camera scene with id " + std::to_string(camera_scene_id));
    }
    // Runs after camera_scene is set, since hasCameraToDrawWith reads it.
    reportMissingCamera();
}

void Scene::resolveNames(const Json& value, const NameIndex& names) {
    const Json& node = jsonMember(value, "root_node");
    // The model's name sits inside the root node's JSON member, not at the top level.
    if (root_node && jsonHas(node, "model")) {
        const std::string modelName = jsonString(node, "model");
        root_node->model = names.find<Model>(modelName);
        if (!root_node->model) reportMissing("model named \"" + modelName + "\"");
    }
    if (jsonHas(value, "camera_scene")) {
        const std::string sceneName = jsonString(value, "camera_scene");
        camera_scene = names.find<Scene>(sceneName);
        if (!camera_scene) reportMissing("camera scene named \"" + sceneName + "\"");
    }
    reportMissingCamera();
}

Camera Scene::newLightCamera() {
    Camera light;
    light.fov = 90.0f;
    light.orthographic = true;
    return light;
}

Json Scene::toJson(const SideFiles* external) const {
    Json value = {{"name", name}, {"camera_scene_only_direction", camera_scene_only_direction}};
    if (camera) value["camera"] = camera->toJson(external);
    if (root_node) value["root_node"] = root_node->toJson(external);
    // Written as the camera scene's name, which resolveNames looks up again on reading.
    if (camera_scene) value["camera_scene"] = camera_scene->name;
    return value;
}

void Scene::toBinary(PackageOut& out) const {
    // Readers test the markers only for 0; a scene written on its own has no id yet.
    const uint64_t ownId = out.idOf(this);
    const uint64_t marker = ownId != 0 ? ownId : 1;
    out.writeString(name);
    // A present camera or root node writes a non-zero marker followed by its record; fromBinary
    // reads the same fields in the same order.
    out.writeU64(camera ? marker : 0);
    if (camera) camera->toBinary(out);
    out.writeU64(root_node ? marker : 0);
    if (root_node) root_node->toBinary(out);
    out.writeReference(camera_scene);
    out.writeBool(camera_scene_only_direction);
}

void Scene::fromJson(const Json& value, const SideFiles&) {
    name = jsonString(value, "name");
    camera = jsonHas(value, "camera") ? std::make_unique<Camera>(value["camera"]) : nullptr;
    root_node = jsonHas(value, "root_node") ? std::make_unique<Node>(value["root_node"]) : nullptr;
    // Without the member the flag keeps its current value. The camera scene itself is linked later
    // by resolveNames.
    if (jsonHas(value, "camera_scene_only_direction"))
        camera_scene_only_direction = jsonBool(value, "camera_scene_only_direction");
}

void Scene::fromBinary(PackageIn& in) {
    name = in.readString("scene name");
    camera = in.readU64("scene camera marker") != 0 ? std::make_unique<Camera>(in) : nullptr;
    root_node = in.readU64("scene root node marker") != 0 ? std::make_unique<Node>(in) : nullptr;
    camera_scene_id = in.readReference("scene camera scene");
    camera_scene_only_direction = in.readBool("scene camera_scene_only_direction flag");
}

} // namespace beatline
