#pragma once

#include "render/GlObject.h"
#include "render/ShadowSize.h"

#include <cstdint>

namespace beatline {

// `wanted`, each side lowered to the smaller of the driver's GL_MAX_TEXTURE_SIZE and
// GL_MAX_RENDERBUFFER_SIZE where it is more. A limit of 0 or less (not reported) limits nothing.
ShadowSize shadowSizeWithin(ShadowSize wanted, int32_t maxTextureSize, int32_t maxRenderbufferSize);

// The one depth target that every scene's shadow pass draws into. Each 3D effect draws
// its shadow pass immediately before its main pass, and only that main pass samples the
// map, so scenes can take turns with it. Its GL objects are made on first use, at the
// wanted size lowered to the driver's limits (one line when lowered); when they cannot
// be made (out of memory, incomplete framebuffer) one line says so and scenes are drawn
// without shadows from then on, sampling a 1 x 1 map at the far plane.
class ShadowTarget {
  public:
    explicit ShadowTarget(ShadowSize wanted) : wanted_(wanted) {}

    // Makes the target on first use (needs a current GL context), binds its framebuffer,
    // sets the viewport to its size and clears its depth. False when there is no usable
    // target: the caller skips the shadow pass, nothing is bound.
    bool beginPass();
    // The texture the passes bind on the shadow-map unit: the map, the far-plane
    // stand-in when it could not be made, 0 before the first beginPass.
    GLuint depthTexture() const { return depth_texture_.get(); }
    // The size in use once made; the wanted size before.
    ShadowSize size() const { return size_; }
    bool usable() const { return usable_; }

  private:
    void make();
    void makeStandIn();

    ShadowSize wanted_;
    ShadowSize size_ = wanted_;
    bool tried_ = false;
    bool usable_ = false;
    GlFramebuffer framebuffer_;
    GlTexture depth_texture_;
};

} // namespace beatline
