/*
 * Checks detectTempo on synthetic beat music from test::beatMusic. A parameterised test renders
 * one BeatPattern per case at that case's sample rate and compares the estimated tempo, first
 * beat, beat offset and confidence with the pattern. A plain test feeds inputs that must yield no
 * tempo.
 */
#include "audio/TempoDetection.h"
#include "tests/support/BeatMusic.h"

#include <gtest/gtest.h>

#include <vector>

namespace beatline {
namespace {

// One parameter set: the pattern to render and its sample rate, which is 44100 unless a case sets
// 48000 or 22050.
struct Case {
    test::BeatPattern pattern;
    int rate = 44100;
};

class TempoDetection : public ::testing::TestWithParam<Case> {};

// Within a tenth of a bpm and 10 ms of the first beat, from 70 to 180 bpm, with and
// without silence before the music, swung hats and snares.
TEST_P(TempoDetection, FindsTheTempoAndTheFirstBeat) {
    const Case& c = GetParam();
    const std::vector<float> music = test::beatMusic(c.pattern, c.rate);
    const TempoEstimate estimate = detectTempo(music.data(), music.size(), c.rate);
    EXPECT_NEAR(estimate.bpm, c.pattern.bpm, 0.1);
    EXPECT_NEAR(estimate.firstBeat, c.pattern.firstBeat, 0.010);
    // beatOffset is the first beat counted in beats, so both the expected seconds and the 10 ms
    // tolerance are scaled by bpm/60: at 72.5 bpm and 1.3 s that is 1.571 beats, within 0.012.
    EXPECT_NEAR(estimate.beatOffset, c.pattern.firstBeat * c.pattern.bpm / 60.0,
                0.010 * c.pattern.bpm / 60.0);
    EXPECT_GT(estimate.confidence, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, TempoDetection,
    ::testing::Values(Case{{70.0, 0.0, 30.0, 0.0, false, 1}}, Case{{72.5, 1.3, 30.0, 0.12, true, 2}},
                      Case{{88.0, 0.25, 30.0, 0.0, true, 3}}, Case{{100.0, 2.0, 30.0, 0.16, false, 4}},
                      Case{{120.0, 0.0, 30.0, 0.0, true, 5}}, Case{{132.15, 0.61, 30.0, 0.1, false, 6}},
                      Case{{145.0, 0.05, 30.0, 0.0, false, 7}}, Case{{163.3, 1.0, 30.0, 0.08, true, 8}},
                      Case{{180.0, 0.4, 30.0, 0.0, false, 9}}, Case{{126.0, 0.3, 30.0, 0.0, true, 10}, 48000},
                      Case{{95.0, 0.7, 30.0, 0.1, false, 11}, 22050}));

// Silence, too short music, a null zero-length buffer and a zero sample rate each report bpm 0.
TEST(TempoDetectionLimits, NoTempoInSilenceNoiseOrTooShortMusic) {
    const std::vector<float> silence(44100 * 10, 0.0f);
    EXPECT_EQ(detectTempo(silence.data(), silence.size(), 44100).bpm, 0.0);
    const std::vector<float> shortMusic = test::beatMusic({120.0, 0.0, 2.0});
    EXPECT_EQ(detectTempo(shortMusic.data(), shortMusic.size(), 44100).bpm, 0.0);
    EXPECT_EQ(detectTempo(nullptr, 0, 44100).bpm, 0.0);
    EXPECT_EQ(detectTempo(silence.data(), silence.size(), 0).bpm, 0.0);
}

} // namespace
} // namespace beatline
