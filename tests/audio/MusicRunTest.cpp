#include "audio/AudioSample.h"
#include "audio/DecodedSample.h"
#include "audio/Music.h"
#include "content/Base64.h"
#include "content/WholeFile.h"
#include "tests/support/Deadline.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Mixer.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wave.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// Sixteen whole periods in every 1024-frame mixer chunk: each chunk of the music is
// the same, so what the analysis shows does not depend on which chunk it saw last.
constexpr int kPeriod = 64;
constexpr int16_t kAmplitude = 16000;

std::vector<uint8_t> sineMusic(int milliseconds) {
    return test::wavFile(test::sineFrames(44100 * milliseconds / 1000, kPeriod, kAmplitude));
}

std::vector<uint8_t> waveformRow(SoundAnalysis& analysis) {
    const uint8_t* pixels = analysis.pixels();
    std::vector<uint8_t> row;
    for (int k = 0; k < kSoundTextureWidth; ++k)
        row.push_back(pixels[4 * (kSoundTextureWidth + k)]);
    return row;
}

std::vector<uint8_t> expectedWaveform(int16_t amplitude) {
    std::vector<uint8_t> row;
    for (int16_t s : test::sineFrames(kSoundTextureWidth, kPeriod, amplitude, 1))
        row.push_back(uint8_t(s / 256 + 128));
    return row;
}

class MusicPlayback : public ::testing::Test {
  protected:
    test::OpenMixer mixer;
    std::unique_ptr<SoundAnalysis> analysis = std::make_unique<SoundAnalysis>();
};

// The hook sees the real mixed stream: the music at full volume, sample for sample.
TEST_F(MusicPlayback, AnalysisSeesTheMusicAsMixed) {
    const ByteBuffer bytes(sineMusic(3000));
    Music music = startMusic(bytes, *analysis);
    ASSERT_TRUE(music.decoded());
    EXPECT_TRUE(music.analysisAttached());
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    ASSERT_TRUE(mixer.mix(4 * test::kMixerChunkFrames));

    EXPECT_EQ(waveformRow(*analysis), expectedWaveform(kAmplitude));
    // 16 periods per 1024 frames is FFT bin 16, shown on texels 71-74; a sine of
    // about half full scale is near -6 dB there.
    const uint8_t* spectrum = analysis->pixels();
    for (int k = 71; k <= 74; ++k)
        EXPECT_NEAR(spectrum[4 * k], 237, 2) << "texel " << k;
    EXPECT_LT(spectrum[4 * 300], 100);
    int32_t sum = 0;
    for (int16_t s : test::sineFrames(50, kPeriod, kAmplitude))
        sum += std::abs(s);
    EXPECT_EQ(analysis->loudness(), sum / 100);

    // A sample ducks the music to 100/128 until its timer fires. It lasts long enough
    // for the ducked chunks to be seen well before the timer can fire.
    const auto quiet = test::wavFile(std::vector<int16_t>(size_t(44100) * 2 * 500 / 1000));
    const AudioSample record("quiet", quiet.data(), quiet.size());
    DecodedSample sample(record, mixer.format);
    sample.play();
    ASSERT_TRUE(mixer.mix(2 * test::kMixerChunkFrames));
    const std::vector<uint8_t> ducked = waveformRow(*analysis);
    EXPECT_EQ(*std::max_element(ducked.begin(), ducked.end()), 128 + kAmplitude * 100 / 128 / 256);
    ASSERT_TRUE(test::waitUntil([] { return !musicRestorePending(); }, 10s))
        << "the restore timer never fired";
    ASSERT_TRUE(mixer.mix(2 * test::kMixerChunkFrames));
    EXPECT_EQ(waveformRow(*analysis), expectedWaveform(kAmplitude));
}

TEST_F(MusicPlayback, PlaysOnceWithoutLooping) {
    const ByteBuffer bytes(sineMusic(150));
    Music music = startMusic(bytes, *analysis);
    // The whole music, then a few chunks more.
    ASSERT_TRUE(mixer.mix(44100 * 150 / 1000 + 3 * test::kMixerChunkFrames));
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(waveformRow(*analysis), std::vector<uint8_t>(kSoundTextureWidth, 128))
        << "silence after the end";
}

TEST_F(MusicPlayback, EmptyOrUndecodableMusicIsSilent) {
    const test::LogCapture log;
    const ByteBuffer empty;
    Music none = startMusic(empty, *analysis);
    const ByteBuffer garbage(std::vector<uint8_t>(5000, 0x5a));
    Music broken = startMusic(garbage, *analysis);
    const std::vector<test::LogRecord> records = log.records();

    EXPECT_FALSE(none.decoded());
    EXPECT_FALSE(none.analysisAttached()) << "no music, no analysis";
    EXPECT_FALSE(broken.decoded());
    ASSERT_EQ(records.size(), 1u) << "only the undecodable music is reported";
    EXPECT_EQ(records[0].level, LogLevel::Warning) << records[0];
    EXPECT_EQ(records[0].subsystem, "audio");
    EXPECT_TRUE(records[0].text.starts_with("Cannot decode the music (5000 bytes), playing without it: "))
        << records[0];
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

// The player streams the packed music to the audio device once, unchanged, after the
// loading screen's jingle: the disk driver records what it plays.
TEST(MusicPlayer, PlaysThePackedMusicOnce) {
    test::TempDir dir;
    constexpr int kMusicFrames = 22050;
    const std::vector<int16_t> music = test::sineFrames(kMusicFrames, kPeriod, kAmplitude);
    Json project = test::emptyProduction(2.0); // one second at 120 bpm
    project["music"] = encodeBase64(test::wavFile(music));
    ASSERT_EQ(test::packProject(dir / "project", project, dir / "playable"), 0);

    const auto recording = dir / "output.raw";
    // On a display of its own, so that it cannot take the keys other player tests send.
    test::Process player({"xvfb-run", "-a", "env", "SDL_AUDIODRIVER=disk",
                          "SDL_DISKAUDIOFILE=" + recording.string(), (dir / "playable").string()},
                         dir.path(), dir / "stdout.txt");
    ASSERT_EQ(player.wait(60s), 0) << test::readText(dir / "stdout.txt");

    const std::vector<uint8_t> bytes = readFileBytes(recording);
    std::vector<int16_t> output(bytes.size() / 2);
    std::memcpy(output.data(), bytes.data(), output.size() * 2);
    const auto musicStart =
        std::search(output.begin(), output.end(), music.begin(), music.begin() + 4 * kPeriod);
    ASSERT_NE(musicStart, output.end()) << "the music was not played";
    EXPECT_TRUE(std::any_of(output.begin(), musicStart, [](int16_t s) { return s != 0; }))
        << "the loading screen's jingle plays before the music";
    const size_t start = size_t(musicStart - output.begin());
    ASSERT_GE(output.size(), start + music.size() + 2 * 11025) << "the player ran on after the music";
    EXPECT_TRUE(std::equal(music.begin(), music.end(), output.begin() + start))
        << "at full volume, unchanged";
    EXPECT_TRUE(std::all_of(output.begin() + start + music.size(), output.end(), [](int16_t s) {
        return s == 0;
    })) << "the music is not repeated";
}

} // namespace
