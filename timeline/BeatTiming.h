#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace beatline {

// The beat of a frame from the milliseconds since the music started (or since the clock
// was put at beat -beatOffset). Single precision in exactly this order (multiply, divide,
// subtract), so every machine shows the same beat.
inline float beatAt(float elapsedMs, float bpm, float beatOffset) {
    return elapsedMs * bpm / 60000.0f - beatOffset;
}

// A production ends after its end beat; an end beat of 10000 or more never ends it.
inline bool isPastEnd(float beat, float endBeat) {
    return beat > endBeat && beat < 10000.0f;
}

// A timing value on which the beat clock would stand still or never reach the end: the
// top-level key it is read from and what is wrong, as a sentence without a capital.
struct TimingFault {
    const char* key; // "bpm", "beat_offset" or "end_beat"
    std::string message;
};

// What keeps the beat clock from running a production from its start to its end beat:
// a tempo that is not a positive finite number, an offset that is not finite or puts the
// start more than 10000 beats from beat 0, an end beat that is not a number or is
// negative, or a tempo so slow that the end comes after the clock's 32-bit milliseconds
// wrap. An end beat of 10000 or more (no end) is fine. Empty when it runs.
std::vector<TimingFault> timingFaults(float bpm, float beatOffset, float endBeat);

} // namespace beatline
