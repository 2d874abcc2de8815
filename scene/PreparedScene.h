#pragma once

#include "render/DrawableScene.h"
#include "scene/MeshDrawing.h"

#include <vector>

namespace beatline {

class Model;
class Scene;
struct UploadedModel;

// A scene record drawn: its root node's model with that model's GL objects, found once
// at preparation, and the buffers one draw reuses, so a frame allocates nothing.
class PreparedScene : public DrawableScene {
  public:
    // `uploaded` is the GL side of the scene's model (null: the scene draws nothing);
    // both must outlive this.
    PreparedScene(Scene& scene, const UploadedModel* uploaded) : scene_(scene), uploaded_(uploaded) {}

    // Draws the root node's model with `program`, which must be in use, seen from the
    // scene's current camera: every render pass of its default scene's node tree, depth
    // tested, with `shadowMap` bound on the shadow-map unit of `bindings`. Draws nothing
    // without a root node, model, camera or default scene. `whiteTexture` is the base
    // colour of primitives without one. A skinned model's joint matrices, as its
    // animation last computed them, go to its joint buffer first.
    void draw(const CompiledProgram& program, const MeshBindings& bindings, GLuint whiteTexture,
              GLuint shadowMap);

    void drawPass(const CompiledProgram& program, const MeshBindings& bindings, GLuint whiteTexture,
                  GLuint shadowMap, bool shadowPass) override;

  private:
    Scene& scene_;
    const UploadedModel* uploaded_;
    DrawScratch scratch_;
    std::vector<NodeDraw> draws_;
};

} // namespace beatline
