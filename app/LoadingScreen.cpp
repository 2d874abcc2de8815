#include "app/LoadingScreen.h"

#include "app/PlayerState.h"

#include <GL/glew.h>
#include <SDL.h>

namespace beatline {

namespace {

void drawFrame(uint64_t /*read*/, uint64_t /*total*/) {
    PlayerState& state = player();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    SDL_GL_MakeCurrent(state.window, state.glContext);
    glViewport(0, 0, state.reportedWindowWidth, state.reportedWindowHeight);
    SDL_GL_SwapWindow(state.window);
}

} // namespace

void setUpLoadingScreen() {
    PlayerState& state = player();
    SDL_ShowCursor(SDL_DISABLE);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_GL_MakeCurrent(state.window, state.glContext);
    SDL_GL_SetSwapInterval(1);
    SDL_GL_SwapWindow(state.window);
}

void showLoadingProgress(uint64_t read, uint64_t total) {
    drawFrame(read, total);
    SDL_Delay(20);
}

void closeLoadingScreen(uint64_t totalObjects) {
    for (int frame = 0; frame < 100; ++frame) {
        drawFrame(totalObjects, totalObjects);
        SDL_Delay(20);
        SDL_Delay(20);
    }
}

} // namespace beatline
