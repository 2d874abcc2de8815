#pragma once

#include "content/Json.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace beatline::tool {

// Columns of the waveform per second of music.
inline constexpr int kWaveformPerSecond = 100;
// Rows of the spectrogram: every fourth texel of the sound texture's spectrum row, so
// each shown FFT bin appears once or twice, 0 to about 9950 Hz.
inline constexpr int kSpectrogramBins = 256;

// The music as the editor draws it under its beat ruler: a min/max waveform and the
// spectrum the player's analysis makes of each mixed chunk, column after column.
struct MusicOverview {
    double duration = 0.0;  // seconds
    std::vector<float> low; // per waveform column, -1 to 1, of the channels' mean
    std::vector<float> high;
    double spectrogramPerSecond = 0.0; // columns per second: one per 1024-frame chunk
    std::vector<uint8_t> spectrogram;  // kSpectrogramBins bytes a column, lowest bin first
};

// The overview of decoded music: interleaved signed 16-bit `pcm`, `frames` frames of
// `channels` channels at `frequency` Hz. The spectrogram comes from the player's
// SoundAnalysis fed 1024-frame stereo chunks, as the mixer feeds it in playback.
MusicOverview overviewOf(const int16_t* pcm, size_t frames, int frequency, int channels);

// The form GET /api/analysis answers with.
Json overviewJson(const MusicOverview& overview, double bpm, double beatOffset);

} // namespace beatline::tool
