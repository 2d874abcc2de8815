/*
 * Synthesises drum-loop test audio. beatMusic lays kicks, swung off-beat hats and optional snares
 * into a zeroed float buffer through addAt, then adds a noise bed and clamps. All noise comes from
 * one mt19937 seeded by the pattern, drawn in a fixed order. beatMusicStereo quantises the mono
 * result and duplicates each sample for left and right.
 */
#include "tests/support/BeatMusic.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace beatline::test {

namespace {

// Adds `sound(t)` for t seconds from `start` for `length` seconds.
template <class Sound>
void addAt(std::vector<float>& out, int rate, double start, double length, Sound sound) {
    // The first sample is ceil(start * rate), floored at 0, and the exclusive end is truncated and
    // capped at the buffer size. For example, start 0.5 and length 0.3 at 44100 Hz cover samples
    // 22050 to 35279.
    const auto first = size_t(std::max(0.0, std::ceil(start * rate)));
    const auto last = std::min(out.size(), size_t((start + length) * rate));
    for (size_t i = first; i < last; ++i)
        out[i] += float(sound(double(i) / rate - start));
}

} // namespace

std::vector<float> beatMusic(const BeatPattern& pattern, int rate) {
    std::vector<float> out(size_t(pattern.seconds * rate), 0.0f);
    std::mt19937 random(pattern.seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    constexpr double pi = std::numbers::pi;
    // At 120 bpm a beat lasts 0.5 s.
    const double beat = 60.0 / pattern.bpm;
    for (int n = 0; pattern.firstBeat + n * beat < pattern.seconds; ++n) {
        const double at = pattern.firstBeat + n * beat;
        addAt(out, rate, at, 0.3, [&](double t) {
            // The phase term makes the frequency 50 + 100 * exp(-30t): a sweep from 150 Hz down to
            // 50 Hz under a 0.6 amplitude that decays by exp(-10t).
            return 0.6 * std::sin(2.0 * pi * (50.0 * t + 100.0 * (1.0 - std::exp(-t * 30.0)) / 30.0)) *
                   std::exp(-t * 10.0);
        });
        // The hat lands half a beat plus the swing share late. For example, swing 0.1 at 120 bpm
        // gives at + 0.3 s.
        addAt(out, rate, at + (0.5 + pattern.swing) * beat, 0.06,
              [&](double t) { return 0.2 * uniform(random) * std::exp(-t * 60.0); });
        // Odd n are the second and fourth beats when counting from one.
        if (pattern.snare && n % 2 == 1)
            addAt(out, rate, at, 0.15, [&](double t) {
                return (0.3 * uniform(random) + 0.2 * std::sin(2.0 * pi * 190.0 * t)) * std::exp(-t * 25.0);
            });
    }
    // Noise under everything: faint before the music, a bed of hiss while it plays.
    for (size_t i = 0; i < out.size(); ++i) {
        const double level = double(i) / rate < pattern.firstBeat ? 0.001 : 0.03;
        // Clamping keeps every sample within -1 to 1, which lets the stereo conversion scale by
        // 32767 without overflowing int16.
        out[i] = std::clamp(out[i] + float(level * uniform(random)), -1.0f, 1.0f);
    }
    return out;
}

std::vector<int16_t> beatMusicStereo(const BeatPattern& pattern, int rate) {
    const std::vector<float> mono = beatMusic(pattern, rate);
    std::vector<int16_t> stereo;
    stereo.reserve(mono.size() * 2);
    for (float v : mono) {
        const auto value = int16_t(std::lround(v * 32767.0f));
        stereo.push_back(value);
        stereo.push_back(value);
    }
    return stereo;
}

} // namespace beatline::test
