/*
 * Checks SoundAnalysis against independent computations. The waveform row (row 1) must show the
 * left channel frame by frame, the spectrum row (row 0) must match a double-precision windowed
 * DFT, and loudness must be the mean magnitude of the first hundred values. Chunks are exact byte
 * vectors of interleaved 16-bit stereo; each goes through analyse() and the image is copied
 * afterwards. Further tests cover short and long chunks, the post-mix hook leaving the audio
 * untouched, and a writer thread racing the reader.
 */
#include "audio/SoundAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace beatline {
namespace {

constexpr int kFrames = 1024;
// One RGBA row of the sound texture.
constexpr size_t kRowBytes = kSoundTextureWidth * 4;

// Interleaved little-endian bytes of the given sample values, exactly as long as
// the values need, so that the sanitizers catch any read past the chunk.
std::vector<Uint8> chunkFromValues(const std::vector<int16_t>& values) {
    std::vector<Uint8> bytes(values.size() * 2);
    for (size_t j = 0; j < values.size(); ++j) {
        // Going through uint16_t keeps the two's-complement bits, so -1 becomes 0xff 0xff.
        const auto u = uint16_t(values[j]);
        bytes[2 * j] = Uint8(u & 0xff);
        bytes[2 * j + 1] = Uint8(u >> 8);
    }
    return bytes;
}

// Every frame gets the same right value; tests make it loud to prove that only the left channel
// shows.
std::vector<Uint8> stereoChunk(const std::vector<int16_t>& left, int16_t right = 0) {
    std::vector<int16_t> values;
    for (int16_t s : left) {
        values.push_back(s);
        values.push_back(right);
    }
    return chunkFromValues(values);
}

std::vector<int16_t> constantFrames(int16_t value, int frames = kFrames) {
    return std::vector<int16_t>(size_t(frames), value);
}

// Gives bin whole periods per 1024 frames, so an integer bin lands exactly on that DFT bin and
// 77.3 falls between bins.
std::vector<int16_t> sineFrames(double bin, double amplitude) {
    std::vector<int16_t> left(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        left[size_t(n)] =
            int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * bin * n / kFrames)));
    }
    return left;
}

std::vector<int16_t> noiseFrames() {
    // The fixed seed keeps the noise, and so its expected spectrum, the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-12000, 12000);
    std::vector<int16_t> left(kFrames);
    for (auto& s : left)
        s = int16_t(value(random));
    return left;
}

// Copies the whole image after each chunk, so checks see the state that chunk left.
struct Analysed {
    std::unique_ptr<SoundAnalysis> analysis = std::make_unique<SoundAnalysis>();
    std::vector<uint8_t> image;

    void feed(const std::vector<Uint8>& chunk) {
        analysis->analyse(chunk.data(), int(chunk.size()));
        const uint8_t* p = analysis->pixels();
        image.assign(p, p + kSoundPixelBytes);
    }
    // Every texel's four channels carry the same level; this checks that and returns it.
    int level(int row, int texel) const {
        const uint8_t* t = image.data() + row * kRowBytes + 4 * size_t(texel);
        EXPECT_TRUE(t[0] == t[1] && t[1] == t[2] && t[2] == t[3]) << "row " << row << " texel " << texel;
        return t[0];
    }
    int spectrum(int texel) const { return level(0, texel); }
    int waveform(int texel) const { return level(1, texel); }
};

// The spectrum level of every shown bin from a double-precision DFT of the
// Hamming-windowed left channel, before truncation and clamping.
std::vector<double> referenceBinLevels(const std::vector<int16_t>& left) {
    std::vector<double> window(kFrames);
    double windowSum = 0;
    for (int n = 0; n < kFrames; ++n) {
        // A Hamming window over n / 1023. Dividing by windowSum / 2 later makes a full-scale sine
        // centred on a bin read about 0 dB.
        window[size_t(n)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * n / 1023);
        windowSum += window[size_t(n)];
    }
    std::vector<double> levels;
    // Bins 0 to 231 suffice, because texel 1023 maps to 20000 × 1023 / 88200 = 231.
    for (int b = 0; b < 232; ++b) {
        std::complex<double> sum = 0;
        for (int n = 0; n < kFrames; ++n) {
            sum += left[size_t(n)] / 32768.0 * window[size_t(n)] *
                   std::polar(1.0, -2 * std::numbers::pi * b * n / kFrames);
        }
        // Levels floor at -90 dB, and -90 to 0 dB map linearly onto 0 to 255, so louder bins
        // exceed 255.
        const double dB = std::max(20 * std::log10(std::abs(sum) / (windowSum / 2)), -90.0);
        levels.push_back((dB + 90) * 255 / 90);
    }
    return levels;
}

int referenceTexelLevel(const std::vector<double>& binLevels, int texel) {
    // Texel k shows bin 20000k / 88200, truncated: texels 0-4 show bin 0, texel 5 bin 1, texels
    // 177-180 bin 40. The level truncates before clamping at 255.
    const double level = binLevels[size_t(20000 * texel / 88200)];
    return std::min(255, int(level));
}

TEST(SoundAnalysisTest, StartsTransparentBlackAndSilent) {
    SoundAnalysis analysis;
    const uint8_t* p = analysis.pixels();
    EXPECT_TRUE(std::all_of(p, p + kSoundPixelBytes, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(analysis.loudness(), 0);
}

TEST(SoundAnalysisTest, SilenceGivesMiddleWaveformEmptySpectrumAndNoLoudness) {
    Analysed a;
    a.feed(stereoChunk(constantFrames(0)));
    for (int k = 0; k < kSoundTextureWidth; ++k) {
        ASSERT_EQ(a.waveform(k), 128) << k;
        ASSERT_EQ(a.spectrum(k), 0) << k;
    }
    EXPECT_EQ(a.analysis->loudness(), 0);
}

TEST(SoundAnalysisTest, WaveformShowsLeftSampleOver256AroundTheMiddle) {
    struct Case {
        int16_t sample;
        int level;
    };
    // Each level is the sample / 256, truncated toward zero, plus 128: 300 gives 129, 12800 gives
    // 178, and -32768 gives 0.
    const Case cases[] = {
        {0, 128},    {255, 128},   {-255, 128}, {256, 129},  {-256, 127},  {300, 129},
        {-300, 127}, {32767, 255}, {-32768, 0}, {-32767, 1}, {12800, 178},
    };
    std::vector<int16_t> left = constantFrames(0);
    // Spacing the cases 90 frames apart gives each its own texel, since 1024 frames map one per
    // texel.
    for (size_t i = 0; i < std::size(cases); ++i)
        left[i * 90] = cases[i].sample;
    Analysed a;
    // The right channel is loud and must not show.
    a.feed(stereoChunk(left, 20000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(a.waveform(int(i * 90)), cases[i].level) << "sample " << cases[i].sample;
    }
}

TEST(SoundAnalysisTest, SpectrumMatchesIndependentDftAtEveryTexel) {
    struct Case {
        std::string name;
        std::vector<int16_t> left;
    };
    // The peak stays near 6000 + 9000 + 2000 = 17000, within int16.
    std::vector<int16_t> chord = sineFrames(13, 6000);
    const std::vector<int16_t> high = sineFrames(170.5, 9000);
    for (size_t n = 0; n < chord.size(); ++n)
        chord[n] = int16_t(chord[n] + high[n] + 2000);
    const Case cases[] = {
        {"noise", noiseFrames()},
        {"two tones on a DC offset", chord},
        {"quiet sine between bins", sineFrames(77.3, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analysed a;
        a.feed(stereoChunk(c.left, -5000));
        const std::vector<double> reference = referenceBinLevels(c.left);
        for (int k = 0; k < kSoundTextureWidth; ++k) {
            ASSERT_NEAR(a.spectrum(k), referenceTexelLevel(reference, k), 1) << "texel " << k;
        }
    }
}

TEST(SoundAnalysisTest, FirstFiveTexelsShowBinZeroAndTheSixthBinOne) {
    // A DC offset puts clearly different levels into bins 0, 1 and 2.
    const std::vector<int16_t> left = constantFrames(10000);
    Analysed a;
    a.feed(stereoChunk(left));
    const std::vector<double> reference = referenceBinLevels(left);
    // Bins 0 and 1 must differ enough that a texel showing the wrong bin would miss the 1-level
    // tolerance.
    ASSERT_GT(reference[0] - reference[1], 10);
    for (int k = 0; k <= 4; ++k)
        EXPECT_NEAR(a.spectrum(k), int(reference[0]), 1) << k;
    EXPECT_NEAR(a.spectrum(5), int(reference[1]), 1);
}

TEST(SoundAnalysisTest, FullScaleSineReachesTopLevelOnlyAtItsBin) {
    // Bin 40 is shown by texels 177-180.
    Analysed a;
    a.feed(stereoChunk(sineFrames(40, 32767)));
    for (int k = 177; k <= 180; ++k)
        EXPECT_GE(a.spectrum(k), 253) << k;
    EXPECT_LT(a.spectrum(176), 245);
    EXPECT_LT(a.spectrum(181), 245);
    EXPECT_LT(a.spectrum(300), 100);
}

TEST(SoundAnalysisTest, LevelsAboveFullScaleStayAtTop) {
    // Full-scale DC is about +6 dB in bin 0.
    const std::vector<int16_t> left = constantFrames(32767);
    // Full-scale DC reads above 260 in the reference, so 255 here proves clamping.
    ASSERT_GT(referenceBinLevels(left)[0], 260);
    Analysed a;
    a.feed(stereoChunk(left));
    for (int k = 0; k <= 4; ++k)
        EXPECT_EQ(a.spectrum(k), 255) << k;
}

TEST(SoundAnalysisTest, LoudnessIsMeanMagnitudeOfFirstHundredValues) {
    struct Case {
        std::string name;
        std::function<int16_t(int)> value;
        int loudness;
    };
    // The values are interleaved, so the first hundred cover fifty frames. The ramp's mean is 5050
    // / 100 = 50.5, which truncates to 50; -32768 counts as 32767.
    const Case cases[] = {
        {"constant", [](int) { return int16_t(1000); }, 1000},
        {"alternating", [](int j) { return int16_t(j % 2 ? -1000 : 1000); }, 1000},
        {"most negative", [](int) { return int16_t(-32768); }, 32767},
        {"ramp truncates", [](int j) { return int16_t(j < 100 ? -(j + 1) : 0); }, 50},
        {"later values ignored", [](int j) { return int16_t(j < 100 ? 1000 : 30000); }, 1000},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> values(2 * kFrames);
        for (int j = 0; j < int(values.size()); ++j)
            values[size_t(j)] = c.value(j);
        SoundAnalysis analysis;
        const std::vector<Uint8> chunk = chunkFromValues(values);
        analysis.analyse(chunk.data(), int(chunk.size()));
        EXPECT_EQ(analysis.loudness(), c.loudness) << c.name;
    }
}

TEST(SoundAnalysisTest, ShortChunksUpdateOnlyWhatTheyHold) {
    // Each case follows a full chunk of 1000s (waveform 131, loudness 1000) with a
    // chunk of -3000s (waveform 117, magnitude 3000) that is byteLength long.
    struct Case {
        int byteLength;
        int frames;
        std::vector<int> newTexels;
        int loudness;
    };
    // The frame count is byteLength / 4, and byteLength / 2 of the first hundred values become
    // 3000: 199 bytes give (1000 + 99 × 3000) / 100 = 2980. Frame i lands on texel i × 1023 /
    // (frames - 1), so frame 1 of 49 lands on texel 21.
    const Case cases[] = {
        {0, 0, {}, 1000},
        {1, 0, {}, 1000},
        {2, 0, {}, 1000 + 20}, // one value, no whole frame
        {3, 0, {}, 1000 + 20},
        {4, 1, {0}, 1000 + 40}, // one frame lands on texel 0
        {7, 1, {0}, 1000 + 60},
        {8, 2, {0, 1023}, 1000 + 80}, // two frames stretch over the row
        {12, 3, {0, 511, 1023}, 1000 + 120},
        {199, 49, {0, 21, 1023}, 1000 + 99 * 20},
        {400, 100, {0, 10, 1023}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("byteLength " + std::to_string(c.byteLength));
        Analysed a;
        a.feed(chunkFromValues(std::vector<int16_t>(2 * kFrames, 1000)));
        const std::vector<uint8_t> before = a.image;
        // Cutting the vector to byteLength makes odd lengths end in half a value.
        std::vector<Uint8> chunk = chunkFromValues(std::vector<int16_t>(size_t(c.byteLength + 1) / 2, -3000));
        chunk.resize(size_t(c.byteLength));
        a.feed(chunk);
        int newTexels = 0;
        for (int k = 0; k < kSoundTextureWidth; ++k) {
            const int level = a.waveform(k);
            ASSERT_TRUE(level == 117 || level == 131) << "texel " << k;
            newTexels += level == 117;
        }
        EXPECT_EQ(newTexels, c.frames);
        for (int k : c.newTexels)
            EXPECT_EQ(a.waveform(k), 117) << "texel " << k;
        // With no whole frame, the image must stay byte for byte as before.
        if (c.frames == 0) {
            EXPECT_EQ(a.image, before);
        }
        EXPECT_EQ(a.analysis->loudness(), c.loudness);
    }
}

TEST(SoundAnalysisTest, LongChunkSharesTexelsAndTheLastFrameWins) {
    // With 2048 frames, frames 0-2 share texel 0; frame 2047 alone reaches texel 1023.
    std::vector<int16_t> left = constantFrames(0, 2 * kFrames);
    // Frame i maps to texel i × 1023 / 2047, so frames 0-2 share texel 0, and the last frame
    // written to a texel sets it.
    left[0] = 2560;
    left[1] = 2560;
    left[2] = 5120;     // level 148
    left[2047] = -2560; // level 118
    Analysed a;
    a.feed(stereoChunk(left));
    EXPECT_EQ(a.waveform(0), 148);
    EXPECT_EQ(a.waveform(1023), 118);
    EXPECT_EQ(a.waveform(512), 128);
}

TEST(SoundAnalysisTest, PostMixCallbackAnalysesWithoutChangingTheSound) {
    SoundAnalysis analysis;
    std::vector<Uint8> chunk = stereoChunk(noiseFrames(), 1234);
    const std::vector<Uint8> original = chunk;
    // The chunk must come back unchanged while the analysis still sees it.
    soundAnalysisPostMix(&analysis, chunk.data(), int(chunk.size()));
    EXPECT_EQ(chunk, original);
    EXPECT_GT(analysis.loudness(), 0);
    // Texel 0 of the waveform row; the noise stays within ±12000, so its level cannot be 0.
    EXPECT_NE(analysis.pixels()[kRowBytes], 0);
}

TEST(SoundAnalysisTest, MainThreadNeverSeesAHalfWrittenImage) {
    auto analysis = std::make_unique<SoundAnalysis>();
    std::atomic<bool> done = false;
    std::thread mixer([&] {
        for (int n = 0; n < 3000; ++n) {
            // Each chunk is one constant value, so any complete row is uniform. Levels step from
            // 28 (-25600) to 227 (25344), so a row read mid-write would mix levels.
            const std::vector<Uint8> chunk = stereoChunk(constantFrames(int16_t((n % 200) * 256 - 25600)));
            analysis->analyse(chunk.data(), int(chunk.size()));
        }
        done = true;
    });
    int checked = 0;
    // Reads at least once, even if the writer finishes first.
    while (!done || checked == 0) {
        const uint8_t* waveform = analysis->pixels() + kRowBytes;
        const bool uniform =
            std::all_of(waveform, waveform + kRowBytes, [&](uint8_t b) { return b == waveform[0]; });
        ASSERT_TRUE(uniform) << "after " << checked << " reads";
        ++checked;
    }
    mixer.join();
}

} // namespace
} // namespace beatline
