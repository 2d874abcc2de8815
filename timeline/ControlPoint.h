#pragma once

#include <string>

namespace beatline {

// One point of a track. A point with text is a text point: it feeds a font texture
// and its value is always 0.
struct ControlPoint {
    float beat = 0.0f; // local beat: relative to the owning event's start
    float value = 0.0f;
    std::string text;
};

} // namespace beatline
