#pragma once

#include <GL/glew.h>

namespace beatline {

// True when a GL context is current on this thread. The tool reads packages without
// one: content then keeps its bytes and makes no GL objects.
bool hasGlContext();

// A new RGBA8 2D texture of one level with linear filtering; `pixels` holds
// width x height RGBA bytes (null leaves it uninitialised).
GLuint createTexture(int width, int height, const void* pixels, GLint wrap);

// A new 1x1 RGBA texture from four floats, linear filtering, repeat wrapping.
GLuint createPixelTexture(const float rgba[4]);

} // namespace beatline
