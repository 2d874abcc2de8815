/*
 * Builds test audio: interleaved 16-bit sine frames with the same sample on every channel, and the
 * WAV bytes of them made by waveFile.
 */
#include "tests/support/Wave.h"

#include "audio/WaveFile.h"

#include <cmath>
#include <numbers>

namespace beatline::test {

std::vector<int16_t> sineFrames(int frames, int periodFrames, int16_t amplitude, int channels) {
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // The phase restarts every periodFrames frames, so periodFrames must not be zero; with 4,
        // frames 0 to 3 give 0, amplitude, 0 and -amplitude.
        const double phase = 2.0 * std::numbers::pi * (i % periodFrames) / periodFrames;
        const auto value = int16_t(std::lround(amplitude * std::sin(phase)));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return samples;
}

std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int channels, int rate) {
    return waveFile(samples.data(), samples.size(), channels, rate);
}

} // namespace beatline::test
