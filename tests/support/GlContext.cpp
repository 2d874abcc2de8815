/*
 * Sets up a hidden GL window for tests, points the shared player state at it, and offers
 * read-backs of the framebuffer and of textures. The constructor fills the player state's display,
 * platform and window, so code under test renders into this window. The destructor clears the
 * platform and window pointers again, so the object must outlive any code that reaches them
 * through the player state. The texture and unit queries restore the GL bindings they change.
 */
#include "tests/support/GlContext.h"

#include "app/PlayerState.h"

#include <stdexcept>
#include <string>

namespace beatline::test {

GlContext::GlContext(int width, int height) : hidden_(width, height), width_(width), height_(height) {
    // Throws before any GL call, since without a valid context those calls would have nothing
    // current to act on.
    if (!hidden_.valid()) throw std::runtime_error("GL test context: " + hidden_.error());
    PlayerState& state = player();
    state.display = {width, height, width, height};
    state.platform = &platform_;
    state.window = hidden_.surface();
    state.reportedWindowWidth = width;
    state.reportedWindowHeight = height;
    // Alpha blending set here is the run-wide blend state the header promises.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, width, height);
}

GlContext::~GlContext() {
    PlayerState& state = player();
    state.platform = nullptr;
    state.window = nullptr;
}

std::vector<uint8_t> GlContext::pixelAt(int x, int y) {
    std::vector<uint8_t> pixel(4);
    // Rows are written back to back with no padding, matching a vector of exactly 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

std::vector<uint8_t> GlContext::readPixels() const {
    std::vector<uint8_t> pixels(size_t(width_) * height_ * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<uint8_t> GlContext::texturePixels(GLuint texture) {
    GLint previous = 0, width = 0, height = 0;
    // Saves the current binding so that reading the texture leaves the caller's binding as it
    // found it.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A level with width or height 0 gives an empty vector, and the read is then skipped.
    if (!pixels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return pixels;
}

GLuint GlContext::boundTexture(int unit) {
    GLint active = 0, bound = 0;
    // Switches the active unit only to query it, then switches back.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GLenum(active));
    return GLuint(bound);
}

} // namespace beatline::test
