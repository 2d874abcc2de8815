#include "platform/HiddenGlContext.h"

#include <GL/glew.h>

namespace beatline {

HiddenGlContext::HiddenGlContext(int width, int height) {
    // Video stays initialised for later contexts of the process.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("no display: ") + SDL_GetError();
        return;
    }
    std::string error;
    window_ = openSdlWindow(
        WindowRequest{.title = "beatline", .width = width, .height = height, .hidden = true}, error);
    if (!window_) {
        error_ = error.rfind("no GL functions", 0) == 0 ? error : "no GL context: " + error;
        return;
    }
    // Users of a hidden context start from a clean error state, whatever GLEW's probing left.
    while (glGetError() != GL_NO_ERROR) {
    }
}

HiddenGlContext::~HiddenGlContext() = default;

} // namespace beatline
