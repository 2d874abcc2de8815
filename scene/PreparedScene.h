#pragma once

#include "render/DrawableScene.h"
#include "scene/AnimationPlayback.h"
#include "scene/Camera.h"
#include "scene/MeshDrawing.h"

#include <optional>
#include <vector>

namespace beatline {

class Scene;
struct UploadedModel;

// A scene record drawn: its root node's model with that model's GL objects, found once
// at preparation, and what each draw changes: the cameras as the timeline places them,
// the model's pose, and the buffers one draw reuses, so a frame allocates nothing. The
// records stay as they were read.
class PreparedScene : public DrawableScene {
  public:
    // `uploaded` is the GL side of the scene's model (null: the scene draws nothing);
    // both must outlive this.
    PreparedScene(const Scene& scene, const UploadedModel* uploaded);

    // The prepared scene of the record's camera scene, whose camera this one borrows as
    // that scene's last draw placed it; without one, the camera scene's record is used.
    void borrowCameraFrom(const PreparedScene* cameraScene) { cameraScene_ = cameraScene; }

    // place(values), then draw.
    void drawPass(const CompiledProgram& program, const MeshBindings& bindings, GLuint whiteTexture,
                  GLuint shadowMap, const SceneValues& values, bool shadowPass) override;

    // The cameras and the pose of a draw: the own camera record moved by the camera
    // values, the light camera sized by the light distance and placed at that many
    // distances from the own camera along the light values (looking at the camera),
    // and, when the model has animations, the selected animation played (playAnimation).
    void place(const SceneValues& values);

    // The camera a pass draws from: the light camera in the shadow pass, otherwise the
    // own camera, the camera scene's camera, or the own camera turned to the camera
    // scene's viewing direction. Null when there is none (see Scene::hasCameraToDrawWith).
    const Camera* passCamera(bool shadowPass);
    const Camera& lightCamera() const { return light_; }
    // The own camera as the last placing left it; null without a camera record.
    const Camera* ownCamera() const { return camera_ ? &*camera_ : nullptr; }
    const ModelPose& pose() const { return pose_; }
    // The highest render pass of the model's nodes, as the last draw found it.
    int32_t highestRenderPass() const { return highestPass_; }

  private:
    // Draws the root node's model with `program`, which must be in use, seen from
    // passCamera(shadowPass), as place() left it: every render pass of its default scene's node tree, depth
    // tested, with `shadowMap` bound on the shadow-map unit of `bindings`. Draws nothing
    // without a root node, model, camera or default scene. `whiteTexture` is the base
    // colour of primitives without one. A skinned model's joint matrices, as the pose
    // last computed them, go to its joint buffer first.
    void draw(const CompiledProgram& program, const MeshBindings& bindings, GLuint whiteTexture,
              GLuint shadowMap, bool shadowPass);

    const Scene& scene_;
    const UploadedModel* uploaded_;
    const PreparedScene* cameraScene_ = nullptr;
    std::optional<Camera> camera_; // the scene's camera record, placed for the current draw
    Camera light_;                 // the light camera, placed for the current draw
    ModelPose pose_;               // the model's pose for the current draw
    int32_t highestPass_ = 1;
    DrawScratch scratch_;
    std::vector<NodeDraw> draws_;
};

} // namespace beatline
