#pragma once

#include <GL/glew.h>

namespace beatline {

// True when a GL context is current on this thread. The tool reads packages without
// one: content then keeps its bytes and makes no GL objects.
bool hasGlContext();

// Sets the filter (minification and magnification) and the wrapping (S and T) of the
// 2D texture bound on the active unit.
void setSampling(GLint filter, GLint wrap);

// Keeps the 2D texture bound on the active unit across a scope that binds others: work
// done while units hold a draw's inputs puts the binding back.
class KeepBoundTexture {
  public:
    KeepBoundTexture() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_); }
    ~KeepBoundTexture() { glBindTexture(GL_TEXTURE_2D, GLuint(bound_)); }
    KeepBoundTexture(const KeepBoundTexture&) = delete;
    KeepBoundTexture& operator=(const KeepBoundTexture&) = delete;

  private:
    GLint bound_ = 0;
};

// A new RGBA8 2D texture of one level with linear filtering; `pixels` holds
// width x height RGBA bytes (null leaves it uninitialised).
GLuint createTexture(int width, int height, const void* pixels, GLint wrap);

// A new 1x1 RGBA texture from four floats, linear filtering, repeat wrapping.
GLuint createPixelTexture(const float rgba[4]);

} // namespace beatline
