#include "platform/HiddenGlContext.h"

#include <GL/glew.h>

namespace beatline {

HiddenGlContext::HiddenGlContext(int width, int height) {
    // Video stays initialised for later contexts of the process.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("no display: ") + SDL_GetError();
        return;
    }
    try {
        window_ = openSdlWindow(
            WindowRequest{.title = "beatline", .width = width, .height = height, .hidden = true});
    } catch (const SystemError& error) {
        error_ = error.what();
        return;
    }
    // Users of a hidden context start from a clean error state, whatever GLEW's probing left.
    while (glGetError() != GL_NO_ERROR) {
    }
}

HiddenGlContext::~HiddenGlContext() = default;

} // namespace beatline
