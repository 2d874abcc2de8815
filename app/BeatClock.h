#pragma once

#include <cstdint>

namespace beatline {

// The beat of a frame from the milliseconds since the music started. Single precision
// in exactly this order (multiply, divide, subtract), so every machine shows the same beat.
inline float beatAt(uint32_t elapsedMs, float bpm, float beatOffset) {
    return float(elapsedMs) * bpm / 60000.0f - beatOffset;
}

// Milliseconds between two tick readings, correct across the 32-bit wrap.
inline uint32_t ticksSince(uint32_t startTicks, uint32_t nowTicks) {
    return nowTicks - startTicks;
}

// A production ends after its end beat; an end beat of 10000 or more never ends it.
inline bool isPastEnd(float beat, float endBeat) {
    return beat > endBeat && beat < 10000.0f;
}

struct WindowSize {
    int width;
    int height;
};

// As wide as the desktop, 16:9, height truncated.
inline WindowSize windowSizeFor(int desktopWidth) {
    return {desktopWidth, desktopWidth * 9 / 16};
}

} // namespace beatline
