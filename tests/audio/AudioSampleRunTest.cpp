#include "audio/AudioSample.h"
#include "audio/DecodedSample.h"
#include "content/WholeFile.h"
#include "tests/support/Deadline.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Mixer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wave.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// Sample playback through the real mixer, on whatever driver SDL_AUDIODRIVER names
// (the test run uses the dummy driver).
class SamplePlayback : public ::testing::Test {
  protected:
    test::OpenMixer mixer;
    std::vector<std::unique_ptr<AudioSample>> records; // outlive the samples decoded from them

    std::unique_ptr<DecodedSample> sampleOf(const std::string& name, const std::vector<uint8_t>& bytes) {
        records.push_back(std::make_unique<AudioSample>(name, bytes.data(), bytes.size()));
        return std::make_unique<DecodedSample>(*records.back(), mixer.format);
    }
    std::unique_ptr<DecodedSample> silence(const std::string& name, int milliseconds) {
        return sampleOf(name, test::wavFile(std::vector<int16_t>(size_t(44100) * milliseconds / 1000 * 2)));
    }
    static int musicVolume() { return Mix_VolumeMusic(-1); }

    // Returns once a timer of `ms` armed now has fired: SDL runs timers one at a time in
    // the order they fall due, so each one due earlier has run (unless removed) by then.
    // False if it has not fired within 5 s.
    static bool timersDueWithin(uint32_t ms) {
        SDL_sem* fired = SDL_CreateSemaphore(0);
        const auto post = [](Uint32, void* semaphore) -> Uint32 {
            SDL_SemPost(static_cast<SDL_sem*>(semaphore));
            return 0;
        };
        if (SDL_AddTimer(ms, post, fired) == 0) return false;
        if (SDL_SemWaitTimeout(fired, 5000) != 0) return false; // the semaphore is left to the late timer
        SDL_DestroySemaphore(fired);
        return true;
    }

    // Waits for the pending restore to fire; returns the milliseconds waited.
    static uint32_t waitForRestore(uint32_t limitMs) {
        const uint32_t start = SDL_GetTicks();
        while (musicRestorePending() && SDL_GetTicks() - start < limitMs)
            std::this_thread::sleep_for(1ms);
        return SDL_GetTicks() - start;
    }
};

TEST_F(SamplePlayback, DecodesRealFilesWithTheirDuration) {
    struct Case {
        const char* file;
        int32_t ms;
    };
    // Lengths of the decoded sounds at 44100 Hz stereo; the WAV is converted from 22050 Hz mono.
    for (const Case& c : {Case{"audio/complete.oga", 1090}, Case{"audio/boom.wav", 845}}) {
        const auto sample = sampleOf(c.file, readFileBytes(test::testdata(c.file)));
        ASSERT_NE(sample->chunk, nullptr) << c.file;
        EXPECT_NEAR(sample->duration, c.ms, 10) << c.file;
        EXPECT_EQ(sample->duration, sampleDurationMs(sample->chunk->alen, 2, 44100)) << c.file;
    }
}

TEST_F(SamplePlayback, UndecodableSampleLeavesTheMusicAlone) {
    const test::LogCapture log;
    const auto broken =
        sampleOf("resources/broken.wav", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'});
    const auto empty = sampleOf("resources/empty.wav", {});
    const std::vector<std::string> out = log.texts(LogLevel::Warning, "audio");
    ASSERT_EQ(out.size(), 2u) << testing::PrintToString(log.records());
    EXPECT_TRUE(out[0].starts_with("Cannot decode the sound sample \"resources/broken.wav\": ")) << out[0];
    EXPECT_EQ(out[1], "Cannot decode the sound sample \"resources/empty.wav\": 0 bytes");

    for (DecodedSample* sample : {broken.get(), empty.get()}) {
        EXPECT_EQ(sample->chunk, nullptr);
        EXPECT_EQ(sample->duration, 0);
        sample->play();
        EXPECT_FALSE(sample->playing);
    }
    EXPECT_EQ(musicVolume(), MIX_MAX_VOLUME);
    EXPECT_FALSE(musicRestorePending());
    EXPECT_EQ(Mix_Playing(-1), 0);
}

// The first sample's timer alone restores the music; the second sample, started while
// it was pending, keeps counting as playing and never starts again.
TEST_F(SamplePlayback, OneRestoreTimerForOverlappingSamples) {
    const auto first = silence("first", 1000);
    const auto second = silence("second", 300);
    ASSERT_EQ(first->duration, 1000);
    ASSERT_EQ(second->duration, 300);

    const uint32_t start = SDL_GetTicks();
    first->play();
    EXPECT_EQ(musicVolume(), kDuckedMusicVolume);
    EXPECT_EQ(Mix_Playing(-1), 1);
    ASSERT_TRUE(mixer.mix(4 * test::kMixerChunkFrames)) << "the first sample well under way";
    second->play();
    EXPECT_EQ(Mix_Playing(-1), 2);
    EXPECT_TRUE(first->playing);
    EXPECT_TRUE(second->playing);

    first->play(); // still playing: ignored
    EXPECT_EQ(Mix_Playing(-1), 2);

    waitForRestore(5000);
    EXPECT_GE(SDL_GetTicks() - start, 1000u);
    EXPECT_LT(SDL_GetTicks() - start, 3000u);
    EXPECT_FALSE(musicRestorePending());
    EXPECT_EQ(musicVolume(), MIX_MAX_VOLUME);
    EXPECT_FALSE(first->playing);
    EXPECT_TRUE(second->playing);

    ASSERT_TRUE(test::waitUntil([] { return Mix_Playing(-1) == 0; }, 5s)) << "the second sample never ended";
    second->play();
    EXPECT_EQ(Mix_Playing(-1), 0) << "the second sample never plays again";
    EXPECT_EQ(musicVolume(), MIX_MAX_VOLUME);

    first->play();
    EXPECT_EQ(Mix_Playing(-1), 1) << "the first one does";
    EXPECT_EQ(musicVolume(), kDuckedMusicVolume);
    EXPECT_TRUE(musicRestorePending());
    const uint32_t waited = waitForRestore(5000);
    EXPECT_GE(waited, 900u);
    EXPECT_EQ(musicVolume(), MIX_MAX_VOLUME);
}

// A sample destroyed while its timer is pending restores the music itself, and the
// timer never touches it afterwards.
TEST_F(SamplePlayback, DestroyingThePlayingSampleRestoresTheMusic) {
    auto sample = silence("short", 50);
    sample->play();
    EXPECT_TRUE(musicRestorePending());
    EXPECT_EQ(musicVolume(), kDuckedMusicVolume);
    sample.reset();
    EXPECT_FALSE(musicRestorePending());
    EXPECT_EQ(musicVolume(), MIX_MAX_VOLUME);
    EXPECT_EQ(Mix_Playing(-1), 0);
    ASSERT_TRUE(timersDueWithin(50)) << "the destroyed sample's timer would have fired by now";

    const auto next = silence("next", 50);
    next->play();
    EXPECT_TRUE(musicRestorePending()) << "a new timer can be armed";
    waitForRestore(2000);
    EXPECT_FALSE(next->playing);
}

} // namespace
