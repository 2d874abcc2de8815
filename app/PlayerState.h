#pragma once

#include "audio/AudioFormat.h"
#include "audio/SoundAnalysis.h"
#include "platform/Platform.h"
#include "render/FrameInputs.h"

#include <memory>

namespace beatline {

// The process-wide state of the player, one instance, alive until exit. Everything
// else is passed explicitly.
struct PlayerState {
    DisplaySize display;
    Platform* platform = nullptr; // the machine's window, events, clock and sound
    Window* window = nullptr;     // the player's one window, its context current
    int reportedWindowWidth = 0;  // what the platform reports for the created window
    int reportedWindowHeight = 0;
    AudioFormat audio; // the mixer's actual output, after it is opened
    // The analysis of the mixed output behind the sound texture and "sound"; the audio
    // thread writes it until the mixer closes.
    std::unique_ptr<SoundAnalysis> analysis = std::make_unique<SoundAnalysis>();
};

PlayerState& player();

} // namespace beatline
