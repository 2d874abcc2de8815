#pragma once

#include <cstdint>
#include <vector>

namespace beatline::test {

// What a synthesised drum loop plays.
struct BeatPattern {
    double bpm = 120.0;
    double firstBeat = 0.0; // seconds of near-silence (faint noise) before the first kick
    double seconds = 30.0;  // length of the whole music
    double swing = 0.0;     // share of a beat the off-beat hats come late by
    bool snare = false;     // a snare on beats 2 and 4 of each bar
    unsigned seed = 1;      // of the noise
};

// Mono samples, -1 to 1, at `rate` Hz: a kick on every beat, a hat on every off-beat
// (swung), a snare when asked, and a bed of noise under them all.
std::vector<float> beatMusic(const BeatPattern& pattern, int rate = 44100);

// The same as interleaved signed 16-bit stereo.
std::vector<int16_t> beatMusicStereo(const BeatPattern& pattern, int rate = 44100);

} // namespace beatline::test
