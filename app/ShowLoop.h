#pragma once

#include "app/PlaybackClock.h"
#include "platform/Platform.h"

#include <functional>

namespace beatline {

// The frame loop every front end that shows a production in real time shares: the beat
// from the clock, the loop or the end beat, the platform's events, then the frame. One
// frame per call of frame(), so a host that owns the loop (a browser's animation frames)
// drives it as well as run() does.
class ShowLoop {
  public:
    struct Hooks {
        // Draws and presents the frame at `beat`.
        std::function<void(float beat)> draw = nullptr;
        // The clock wrapped to the loop's start: the music moves to `seconds` into it.
        std::function<void(double seconds)> seekMusic = nullptr;
        // Runs before each frame is drawn, with its beat (the tool's file watch).
        std::function<void(float beat)> beforeDraw = nullptr;
    };

    // `endBeat` ends the show after it unless the clock loops.
    ShowLoop(Platform& platform, PlaybackClock& clock, float endBeat, Hooks hooks)
        : platform_(platform), clock_(clock), endBeat_(endBeat), hooks_(std::move(hooks)) {}

    // One frame: past the end beat, a quit or the Escape key ends the show, and that
    // frame is still drawn. False once the show is over.
    bool frame();
    // Frames 2 ms apart until the show is over or a signal was caught.
    void run();

    void setEndBeat(float endBeat) { endBeat_ = endBeat; }
    bool over() const { return over_; }

  private:
    Platform& platform_;
    PlaybackClock& clock_;
    float endBeat_;
    Hooks hooks_;
    bool over_ = false;
};

} // namespace beatline
