#pragma once

#include "platform/HiddenGlContext.h"
#include "render/FrameInputs.h"
#include "tests/support/FakePlatform.h"

#include <GL/glew.h>

#include <cstdint>
#include <vector>

namespace beatline::test {

// A hidden window with the player's kind of GL context (and the run-wide blend
// state), for GL tests under Xvfb. Sets the player's DisplaySize to the window size.
class GlContext {
  public:
    explicit GlContext(int width = 64, int height = 36);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // RGBA bytes of the bound framebuffer's pixel at (x, y), bottom-left origin.
    static std::vector<uint8_t> pixelAt(int x, int y);
    // The whole bound framebuffer, width x height RGBA, bottom row first.
    std::vector<uint8_t> readPixels() const;
    // Level 0 of a 2D texture as RGBA bytes, bottom row first.
    static std::vector<uint8_t> texturePixels(GLuint texture);
    // The 2D texture bound on texture unit `unit`.
    static GLuint boundTexture(int unit);

    // The window's size as the display and render size.
    DisplaySize display() const { return {width_, height_, width_, height_}; }
    // A frame at `beat` for this window, silent unless told otherwise.
    FrameInputs frame(float beat = 0.0f, GLuint soundTexture = 0, int32_t loudness = 0) const {
        return {beat, loudness, display(), soundTexture};
    }

    Window& window() const { return *hidden_.surface(); }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    HiddenGlContext hidden_;
    FakePlatform platform_{FakePlatform::Sleep::Real}; // for the player's loading screen
    int width_;
    int height_;
};

} // namespace beatline::test
