#include "render/HiddenGlContext.h"

#include <GL/glew.h>

namespace beatline {

namespace {
// GLEW reports this when the context is EGL-backed rather than GLX; GL itself works.
constexpr GLenum kGlewNoGlxDisplay = 4;
} // namespace

void setPlayerGlAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

std::string loadGlFunctions() {
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    if (status != GLEW_OK && status != kGlewNoGlxDisplay)
        return reinterpret_cast<const char*>(glewGetErrorString(status));
    return {};
}

HiddenGlContext::HiddenGlContext(int width, int height) {
    // Video stays initialised for later contexts of the process.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fail(std::string("no display: ") + SDL_GetError());
        return;
    }
    setPlayerGlAttributes();
    window_ = SDL_CreateWindow("beatline", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_) context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        fail(std::string("no GL context: ") + SDL_GetError());
        return;
    }
    const std::string glError = loadGlFunctions();
    if (!glError.empty()) {
        fail("no GL functions: " + glError);
        return;
    }
    // Users of a hidden context start from a clean error state, whatever GLEW's probing left.
    while (glGetError() != GL_NO_ERROR) {
    }
}

HiddenGlContext::~HiddenGlContext() {
    if (context_) {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
}

void HiddenGlContext::fail(const std::string& what) {
    error_ = what;
    if (context_) {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
}

} // namespace beatline
