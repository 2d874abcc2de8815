#include "render/ShadowTarget.h"

#include "content/Log.h"

#include <algorithm>

namespace beatline {

namespace {

constexpr int32_t kSmallestRetriedSide = 1024;

// WebGL2 (OpenGL ES 3.0) takes float depth only in a sized format, and filters no depth
// texture: there the map is DEPTH_COMPONENT32F sampled at the nearest texel. Desktop GL
// keeps the format and filtering every native frame reference was made with.
#ifdef __EMSCRIPTEN__
constexpr GLint kDepthTextureFormat = GL_DEPTH_COMPONENT32F;
constexpr GLint kDepthTextureFilter = GL_NEAREST;
#else
constexpr GLint kDepthTextureFormat = GL_DEPTH_COMPONENT;
constexpr GLint kDepthTextureFilter = GL_LINEAR;
#endif

int32_t sideWithin(int32_t wanted, int32_t maxTextureSize, int32_t maxRenderbufferSize) {
    if (maxTextureSize > 0) wanted = std::min(wanted, maxTextureSize);
    if (maxRenderbufferSize > 0) wanted = std::min(wanted, maxRenderbufferSize);
    return wanted;
}

// True when a call since the last check ran out of memory or was refused its size.
// Reads every pending error, so an older one cannot hide the allocation's.
bool allocationFailed() {
    bool failed = false;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        failed = failed || error == GL_OUT_OF_MEMORY || error == GL_INVALID_VALUE;
    return failed;
}

} // namespace

ShadowSize shadowSizeWithin(ShadowSize wanted, int32_t maxTextureSize, int32_t maxRenderbufferSize) {
    return {sideWithin(wanted.width, maxTextureSize, maxRenderbufferSize),
            sideWithin(wanted.height, maxTextureSize, maxRenderbufferSize)};
}

bool ShadowTarget::beginPass() {
    if (!tried_) make();
    if (!usable_) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    glViewport(0, 0, size_.width, size_.height);
    glClear(GL_DEPTH_BUFFER_BIT);
    return true;
}

void ShadowTarget::make() {
    tried_ = true;
    GLint maxTexture = 0, maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    size_ = shadowSizeWithin(wanted_, maxTexture, maxRenderbuffer);
    if (size_ != wanted_)
        logFormat(LogLevel::Warning, "render",
                  "Shadow map %dx%d is more than this driver allows; using %dx%d", wanted_.width,
                  wanted_.height, size_.width, size_.height);

    // Made on first draw, possibly while another target is bound: put bindings back.
    const KeepBoundTexture keep;
    GLint boundFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    allocationFailed(); // older errors are not this allocation's

    GLuint object = 0;
    glGenTextures(1, &object);
    depth_texture_.reset(object);
    glBindTexture(GL_TEXTURE_2D, object);
    // A driver that has the size but not the memory (a browser's WebGL keeps well below the
    // GPU's) gets halves of it, down to kSmallestRetriedSide, before the scenes go unshadowed.
    bool outOfMemory = false;
    for (;;) {
        glTexImage2D(GL_TEXTURE_2D, 0, kDepthTextureFormat, size_.width, size_.height, 0, GL_DEPTH_COMPONENT,
                     GL_FLOAT, nullptr);
        outOfMemory = allocationFailed();
        if (!outOfMemory || size_.width / 2 < kSmallestRetriedSide || size_.height / 2 < kSmallestRetriedSide)
            break;
        logFormat(LogLevel::Warning, "render", "Shadow map %dx%d: out of GPU memory; trying %dx%d",
                  size_.width, size_.height, size_.width / 2, size_.height / 2);
        size_ = {size_.width / 2, size_.height / 2};
    }
    setSampling(kDepthTextureFilter, GL_REPEAT);

    glGenFramebuffers(1, &object);
    framebuffer_.reset(object);
    glBindFramebuffer(GL_FRAMEBUFFER, object);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_texture_.get(), 0);
    // glDrawBuffers, not glDrawBuffer: the one that WebGL2 has as well.
    const GLenum noColour = GL_NONE;
    glDrawBuffers(1, &noColour);
    glReadBuffer(GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(boundFramebuffer));

    usable_ = !outOfMemory && status == GL_FRAMEBUFFER_COMPLETE;
    if (!usable_) {
        if (outOfMemory)
            logFormat(LogLevel::Error, "render",
                      "Shadow map %dx%d: out of GPU memory; scenes are drawn without shadows", size_.width,
                      size_.height);
        else
            logFormat(LogLevel::Error, "render",
                      "Shadow map %dx%d: FB Error! Status: 0x%x; scenes are drawn without shadows",
                      size_.width, size_.height, status);
        framebuffer_.reset();
        makeStandIn();
    }
}

// Depth 1 is the far plane: whatever a shader compares with it is lit.
void ShadowTarget::makeStandIn() {
    const float farPlane = 1.0f;
    GLuint object = 0;
    glGenTextures(1, &object);
    depth_texture_.reset(object);
    glBindTexture(GL_TEXTURE_2D, object);
    glTexImage2D(GL_TEXTURE_2D, 0, kDepthTextureFormat, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &farPlane);
    setSampling(kDepthTextureFilter, GL_REPEAT);
    size_ = {1, 1};
}

} // namespace beatline
