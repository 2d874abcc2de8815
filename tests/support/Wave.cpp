#include "tests/support/Wave.h"

#include <cmath>
#include <numbers>

namespace beatline::test {

namespace {

void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void put(std::vector<uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

} // namespace

std::vector<int16_t> sineFrames(int frames, int periodFrames, int16_t amplitude, int channels) {
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * (i % periodFrames) / periodFrames;
        const auto value = int16_t(std::lround(amplitude * std::sin(phase)));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return samples;
}

std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int channels, int rate) {
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    put(out, "RIFF");
    put(out, 36 + dataBytes, 4);
    put(out, "WAVE");
    put(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, uint32_t(channels), 2);
    put(out, uint32_t(rate), 4);
    put(out, uint32_t(rate * channels * 2), 4); // bytes per second
    put(out, uint32_t(channels * 2), 2);        // bytes per frame
    put(out, 16, 2);
    put(out, "data");
    put(out, dataBytes, 4);
    for (int16_t s : samples)
        put(out, uint16_t(s), 2);
    return out;
}

} // namespace beatline::test
