/*
 * Makes one frame per call: the clock gives the beat, and a looping clock wraps back and moves the
 * music along with it, while otherwise passing the end beat ends the show; pending events are
 * drained, then the hooks run.
 */
#include "app/ShowLoop.h"

#include "app/Interruption.h"

namespace beatline {

bool ShowLoop::frame() {
    float beat = float(clock_.beat(platform_.nowMs()));
    if (clock_.loop()) {
        if (clock_.wrapLoop(platform_.nowMs())) {
            if (hooks_.seekMusic) hooks_.seekMusic(clock_.musicSeconds(clock_.loop()->from));
            // Read again after the wrap, so this frame draws the loop's start rather than a beat
            // past its end.
            beat = float(clock_.beat(platform_.nowMs()));
        }
    } else if (isPastEnd(beat, endBeat_)) {
        over_ = true;
    }
    while (const std::optional<PlatformEvent> event = platform_.pollEvent())
        if (event->kind == PlatformEvent::Kind::Quit || event->kind == PlatformEvent::Kind::EscapeUp)
            over_ = true;
    if (hooks_.beforeDraw) hooks_.beforeDraw(beat);
    if (hooks_.draw) hooks_.draw(beat);
    return !over_;
}

void ShowLoop::run() {
    while (!over_ && !caughtInterruption()) {
        frame();
        platform_.sleepMs(2);
    }
}

} // namespace beatline
