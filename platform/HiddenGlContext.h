#pragma once

#include "platform/SdlPlatform.h"

#include <SDL.h>

#include <memory>
#include <string>

namespace beatline {

// A hidden window with the player's kind of GL context, current on this thread, for
// work that needs GL but shows nothing (captures, the tool's compile logs, the GL tests).
class HiddenGlContext {
  public:
    HiddenGlContext(int width, int height);
    ~HiddenGlContext();
    HiddenGlContext(const HiddenGlContext&) = delete;
    HiddenGlContext& operator=(const HiddenGlContext&) = delete;

    // False when there is no display or no GL; error() then says why.
    bool valid() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }
    void makeCurrent() { window_->makeCurrent(); }
    // The window as the platform's; null when not valid.
    Window* surface() const { return window_.get(); }
    SDL_Window* window() const { return window_ ? window_->sdlWindow() : nullptr; }
    SDL_GLContext context() const { return window_ ? window_->glContext() : nullptr; }

  private:
    std::unique_ptr<SdlWindow> window_;
    std::string error_;
};

} // namespace beatline
