#pragma once

#include <cstdint>
#include <vector>

namespace beatline::test {

// Interleaved 16-bit frames: `frames` frames of a sine of `periodFrames` frames per
// cycle and peak `amplitude` on every one of `channels` channels.
std::vector<int16_t> sineFrames(int frames, int periodFrames, int16_t amplitude, int channels = 2);

// A canonical 44-byte-header PCM WAV file of 16-bit interleaved samples.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int channels = 2, int rate = 44100);

} // namespace beatline::test
