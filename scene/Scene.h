#pragma once

#include "content/ObjectMaps.h"
#include "render/EffectScene.h"
#include "render/ShadowSize.h"
#include "scene/Camera.h"
#include "scene/Node.h"

#include <cstdint>
#include <memory>
#include <string>

namespace beatline {

class Model;

// The 3D content an effect draws: one model (through the root node) seen from a
// camera, its own or another scene's, with a light camera for the shadow pass that
// precedes every draw. A plain record; PreparedScene draws it, with the cameras and the
// pose the timeline gives each draw, and leaves it as it was read.
class Scene : public EffectScene {
  public:
    std::unique_ptr<Node> root_node;          // null: the scene draws nothing
    std::unique_ptr<Camera> camera;           // may be null (see hasCameraToDrawWith)
    Scene* camera_scene = nullptr;            // whose camera this scene uses; owned by the Demo
    uint64_t camera_scene_id = 0;             // its package id, from reading until resolveReferences
    bool camera_scene_only_direction = false; // borrow only the viewing direction of that camera

    // The shadow map the scene asks for, in texels. Every scene draws its shadow pass
    // into one shared target (render/ShadowTarget.h) made for the largest of these.
    int32_t shadow_width = kDefaultShadowSize;
    int32_t shadow_height = kDefaultShadowSize;

    Scene() = default;
    explicit Scene(PackageIn& in);
    Scene(const Json& value, const SideFiles& files);

    // False when the scene has no camera to draw with: neither its own nor, when it
    // borrows the whole camera, the other scene's. Such a scene is not drawn.
    bool hasCameraToDrawWith() const;

    // The fix-ups after every collection is read: package ids, or project names, to
    // the root node's model and the camera scene. A reference that names nothing is
    // left null with one line naming the scene, as is a scene without a camera.
    void resolveReferences(const IdMap& ids);
    void resolveNames(const Json& value, const NameIndex& names);

    // The light camera before the timeline places it: a default camera made
    // orthographic with a 90 degree field of view, looking at the origin
    // (direction_mode false).
    static Camera newLightCamera();

    // The two markers hold a non-zero id when the camera and root node records follow.
    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

  private:
    void reportMissing(const std::string& what) const;
    void reportMissingCamera() const;
};

} // namespace beatline
