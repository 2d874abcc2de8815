#include "render/GlHelpers.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace beatline {

bool hasGlContext() {
    return SDL_GL_GetCurrentContext() != nullptr;
}

void setSampling(GLint filter, GLint wrap) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

GLuint createTexture(int width, int height, const void* pixels, GLint wrap) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    setSampling(GL_LINEAR, wrap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Stays bound on the active unit: callers go on to use it.
    return texture;
}

GLuint createPixelTexture(const float rgba[4]) {
    // 8 bits a channel, as desktop GL stores the unsized RGBA format; WebGL2 takes floats
    // only into float formats.
    uint8_t bytes[4];
    for (int channel = 0; channel < 4; ++channel)
        bytes[channel] = uint8_t(std::lround(std::clamp(rgba[channel], 0.0f, 1.0f) * 255.0f));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    setSampling(GL_LINEAR, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

} // namespace beatline
