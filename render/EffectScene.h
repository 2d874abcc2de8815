#pragma once

#include "content/ISerializable.h"
#include "render/ShadowTarget.h"

#include <GL/glew.h>

#include <string>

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

// The 3D content an effect draws in place of its full-window quad, as the effect sees
// it. Scenes live a layer above and derive from it, so effects hold, read, write and
// draw them without knowing their classes.
class EffectScene : public ISerializable {
  public:
    std::string name; // the project form names scenes by it

    // Draws with `program`, which is in use, seen from the light camera in the shadow
    // pass and from the scene's camera otherwise, its textures on the units of
    // `bindings`. `whiteTexture` is the base colour of primitives without one;
    // `shadowMap` the depth texture of the shared shadow target, bound on the shadow-map
    // unit in both passes.
    virtual void drawPass(const CompiledProgram& program, const MeshBindings& bindings, GLuint whiteTexture,
                          GLuint shadowMap, bool shadowPass) = 0;
    // The size of shadow map the scene asks for; the shared target is made for the largest.
    virtual ShadowSize shadowSize() const = 0;
    // Puts the joint matrices of the scene's skinned model, as last computed, into its
    // joint buffer on uniform binding point 0; called while the effect binds its inputs,
    // before the pass's event values are applied.
    virtual void uploadJointMatrices() {}
};

} // namespace beatline
