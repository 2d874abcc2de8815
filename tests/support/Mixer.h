#pragma once

#include "audio/AudioFormat.h"

#include <gtest/gtest.h>

#include <SDL_stdinc.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace beatline::test {

// Frames in one mixer chunk, as the player opens the mixer: about 23 ms at 44100 Hz.
inline constexpr int kMixerChunkFrames = 1024;

// Opens SDL audio and the mixer in the player's output format (with whatever driver
// SDL_AUDIODRIVER names) and records the real format, also in the player state, as
// start-up does; closes both again, halting every sound and the music. Counts the
// frames the mixer mixes, so that tests wait for audio to have played rather than for
// wall-clock time.
class OpenMixer {
  public:
    AudioFormat format;

    OpenMixer();
    ~OpenMixer();
    OpenMixer(const OpenMixer&) = delete;
    OpenMixer& operator=(const OpenMixer&) = delete;

    // Succeeds once the mixer has mixed at least `frames` more frames, each reflecting
    // every mixer call made before this one, and passed them through every stage, the
    // post-mix hook included; fails after 10 s (drivers mix in real time: ample headroom).
    ::testing::AssertionResult mix(int64_t frames);

  private:
    // A post effect on the finished mix: the mixer runs it on each chunk just before the
    // post-mix hook, so when one chunk gets here every earlier one has been through it.
    static void SDLCALL countChunk(int channel, void* stream, int length, void* self);

    std::mutex mutex_;
    std::condition_variable counted_;
    int64_t startedFrames_ = 0;  // frames of every chunk that has reached the post effects
    int64_t finishedFrames_ = 0; // of those, the frames already past the post-mix hook
    int bytesPerFrame_ = 4;
};

} // namespace beatline::test
