#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace beatline {

// A canonical PCM WAV file (44-byte header) of `count` interleaved 16-bit samples with
// `channels` channels at `frequency` frames per second: what capture writes beside its
// frames.
std::vector<uint8_t> waveFile(const int16_t* samples, size_t count, int channels, int frequency);

} // namespace beatline
