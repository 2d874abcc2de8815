#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace beatline {

// Tempos the detection considers, in beats per minute.
inline constexpr double kSlowestTempo = 60.0;
inline constexpr double kFastestTempo = 200.0;

// A song's beat grid as the beat clock wants it.
struct TempoEstimate {
    double bpm = 0.0; // beats per minute; 0 when no steady beat was found
    double beatOffset =
        0.0; // beats, as the project's "beat_offset": the first beat's time in seconds x bpm / 60
    double firstBeat = 0.0; // seconds from the start of the music to its first beat; may be a little negative
    double confidence = 0.0; // 0 (noise, no beat) to 1 (a clean steady pulse)
};

// Finds the tempo and the first beat of `frames` mono samples (-1 to 1) at `sampleRate` Hz.
// Onset strength is the spectral flux of a short-time spectrum (the player's real FFT);
// the tempo is the 60-200 bpm pulse whose harmonics the onsets' own spectrum holds most,
// refined to a hundredth of a bpm; the beat grid is placed where its low-frequency onsets
// (kicks) line up, and its first beat is the grid beat nearest the moment the music starts.
// Music shorter than a few beats, silence or noise give bpm 0.
TempoEstimate detectTempo(const float* mono, size_t frames, int sampleRate);

// Decoded music as detectTempo reads it best: the channels' mean, -1 to 1, averaged down
// to about 11 kHz (where the onsets it looks for show), a small part of its memory.
struct MonoMusic {
    std::vector<float> samples;
    int sampleRate = 0; // Hz
};
MonoMusic monoForTempo(const int16_t* interleaved, size_t frames, int channels, int sampleRate);

} // namespace beatline
