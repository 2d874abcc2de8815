#pragma once

#include "content/ISerializable.h"
#include "render/ShadowTarget.h"

#include <GL/glew.h>

#include <string>

namespace beatline {

class ShaderProgram;

// The 3D content an effect draws in place of its full-window quad, as the effect sees
// it. Scenes live a layer above and derive from it, so effects hold, read, write and
// draw them without knowing their classes.
class EffectScene : public ISerializable {
  public:
    std::string name; // the project form names scenes by it

    // Draws with `program`, which is in use, seen from the light camera in the shadow
    // pass and from the scene's camera otherwise. `whiteTexture` is the base colour of
    // primitives without one; `shadowMap` the depth texture of the shared shadow target,
    // bound on the shadow-map unit in both passes.
    virtual void drawPass(const ShaderProgram& program, GLuint whiteTexture, GLuint shadowMap,
                          bool shadowPass) = 0;
    // The size of shadow map the scene asks for; the shared target is made for the largest.
    virtual ShadowSize shadowSize() const = 0;
    // Puts the joint matrices of the scene's skinned model, as last computed, into its
    // joint buffer on uniform binding point 0; called while the effect binds its inputs,
    // before the pass's event values are applied.
    virtual void uploadJointMatrices() {}
};

} // namespace beatline
