#pragma once

#include "audio/AudioFormat.h"
#include "audio/SoundAnalysis.h"
#include "render/FrameInputs.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace beatline {

// The process-wide state of the player, one instance, alive until exit. Everything
// else is passed explicitly.
struct PlayerState {
    DisplaySize display;
    SDL_Window* window = nullptr;
    SDL_GLContext glContext = nullptr;
    int reportedWindowWidth = 0; // what SDL reports for the created window
    int reportedWindowHeight = 0;
    AudioFormat audio; // the mixer's actual output, after it is opened
    // The analysis of the mixed output behind the sound texture and "sound"; the audio
    // thread writes it until the mixer closes.
    std::unique_ptr<SoundAnalysis> analysis = std::make_unique<SoundAnalysis>();
    uint32_t startTicks = 0;  // SDL ticks when the music started
    float currentBeat = 0.0f; // the beat of the frame being drawn; 0 while loading
    // Written by the event watch, which SDL may call on another thread.
    std::atomic<bool> quitRequested{false};
};

PlayerState& player();

} // namespace beatline
