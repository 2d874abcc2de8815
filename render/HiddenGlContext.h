#pragma once

#include <SDL.h>

#include <string>

namespace beatline {

// Requests the player's kind of GL context for the next window: OpenGL 3.0 core
// profile, double-buffered, 24-bit depth, 8-bit stencil.
void setPlayerGlAttributes();

// Loads the GL entry points for the current context. Returns an empty string on
// success, otherwise what went wrong.
std::string loadGlFunctions();

// A hidden window with the player's kind of GL context, current on this thread, for
// work that needs GL but shows nothing (the tool's compile logs, the GL tests).
class HiddenGlContext {
  public:
    HiddenGlContext(int width, int height);
    ~HiddenGlContext();
    HiddenGlContext(const HiddenGlContext&) = delete;
    HiddenGlContext& operator=(const HiddenGlContext&) = delete;

    // False when there is no display or no GL; error() then says why.
    bool valid() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    SDL_Window* window() const { return window_; }
    SDL_GLContext context() const { return context_; }

  private:
    void fail(const std::string& what);

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::string error_;
};

} // namespace beatline
