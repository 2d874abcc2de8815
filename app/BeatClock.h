#pragma once

#include "timeline/BeatTiming.h"

#include <cstdint>

namespace beatline {

// Milliseconds between two tick readings, correct across the 32-bit wrap.
inline uint32_t ticksSince(uint32_t startTicks, uint32_t nowTicks) {
    return nowTicks - startTicks;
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
