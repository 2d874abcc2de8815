#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace beatline {

// Size of the window and of every render target, set once at start-up.
struct DisplaySize {
    int window_width = 1920;
    int window_height = 1080;
    int render_width = 1920;
    int render_height = 1080;
};

// The process-wide state of the player, one instance, alive until exit. Everything
// else is passed explicitly.
struct PlayerState {
    DisplaySize display;
    SDL_Window* window = nullptr;
    SDL_GLContext glContext = nullptr;
    int reportedWindowWidth = 0;  // what SDL reports for the created window
    int reportedWindowHeight = 0;
    int audioFrequency = 44100;   // the mixer's actual output, after it is opened
    int audioChannels = 2;
    unsigned whiteTexture = 0;    // 1x1 opaque white, bound where a material has no texture
    uint32_t startTicks = 0;      // SDL ticks when the music started
    float currentBeat = 0.0f;     // the beat of the frame being drawn; 0 while loading
    // Written by the event watch, which SDL may call on another thread.
    std::atomic<bool> quitRequested{false};
};

PlayerState& player();

} // namespace beatline
