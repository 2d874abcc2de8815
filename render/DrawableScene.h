#pragma once

#include "render/SceneValues.h"

#include <GL/glew.h>

namespace beatline {

struct CompiledProgram;

// Texture units (GL_TEXTURE0 + n) a 3D effect pass reserves for mesh drawing after its
// own inputs: the shadow map's, then three left empty for the materials. Handed to the
// scene with the draw.
struct MeshBindings {
    GLenum shadow_map_unit = GL_TEXTURE0;
    GLenum base_color_unit = GL_TEXTURE0;
    GLenum metallic_roughness_unit = GL_TEXTURE0;
    GLenum emissive_unit = GL_TEXTURE0;
};

// The GL side of an effect's 3D content, made at preparation from the scene record and
// the GL objects of the model it shows. Scenes live a layer above; the effect draws
// them through this.
class DrawableScene {
  public:
    virtual ~DrawableScene() = default;

    // Draws with `program`, which is in use, seen from the light camera in the shadow
    // pass and from the scene's camera otherwise, its textures on the units of
    // `bindings`. `whiteTexture` is the base colour of primitives without one;
    // `shadowMap` the depth texture of the shared shadow target, bound on the shadow-map
    // unit in both passes. `values` place the cameras and pick the pose of this draw,
    // the same in both passes.
    virtual void drawPass(const CompiledProgram& program, const MeshBindings& bindings, GLuint whiteTexture,
                          GLuint shadowMap, const SceneValues& values, bool shadowPass) = 0;
};

} // namespace beatline
