#pragma once

#include "audio/DecodedSample.h"
#include "audio/SoundAnalysis.h"
#include "content/ByteBuffer.h"

#include <SDL_mixer.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace beatline::tool {

// The mixer as the clock of a capture. The mixer runs on SDL's disk driver without its
// delay, writing nowhere, so it mixes as fast as it is let. Its post-mix hook feeds the
// player's analysis, keeps the soundtrack, and then holds the mixer's thread until the
// renderer has drawn every frame whose time falls in that chunk; sample starts and the
// music restore asked for by those frames run on the mixer's thread before the next chunk,
// as they land on the next chunk in playback. Nothing here reads a wall clock.
//
// One instance at a time: it installs the process-wide sample starter and restore clock.
class CaptureAudio {
  public:
    // Opens the mixer (44.1 kHz, 16-bit stereo, kChunkFrames-frame chunks) on the disk driver.
    // Throws ContentError when it cannot.
    CaptureAudio();
    ~CaptureAudio();
    CaptureAudio(const CaptureAudio&) = delete;
    CaptureAudio& operator=(const CaptureAudio&) = delete;

    // Audio frames in one mixed chunk: the analysis sees one chunk at a time.
    static constexpr int kChunkFrames = 1024;

    int frequency() const { return frequency_; }
    int channels() const { return channels_; }
    SoundAnalysis& analysis() { return *analysis_; }

    // Starts capturing with the next chunk: the music (may be empty) plays from
    // `musicSeconds` when that is 0 or more, or starts that many seconds late.
    void start(const ByteBuffer& music, double musicSeconds);
    // Blocks until the chunk holding audio frame `frame` (counted from the start) is
    // mixed and analysed, and the mixer waits before the next one.
    void mixUntil(int64_t frame);
    // Stops capturing for good and lets go of the music and the samples playing, so the
    // production may go; the soundtrack keeps what was mixed.
    void stop();

    // Interleaved signed 16-bit samples mixed since start(), a whole number of chunks.
    const std::vector<int16_t>& soundtrack() const { return soundtrack_; }

  private:
    static void postMix(void* self, Uint8* stream, int length);
    void onChunk(Uint8* stream, int length);
    void runPendingWork();

    static void queueSample(DecodedSample& sample);
    static SDL_TimerID addTimer(Uint32 intervalMs, SDL_TimerCallback callback, void* param);
    static SDL_bool removeTimer(SDL_TimerID id);

    struct Timer {
        SDL_TimerID id;
        int64_t dueFrame;
        SDL_TimerCallback callback;
        void* param;
    };

    int frequency_ = 44100;
    int channels_ = 2;
    std::unique_ptr<SoundAnalysis> analysis_ = std::make_unique<SoundAnalysis>();
    Mix_Music* music_ = nullptr;
    int64_t musicStartFrame_ = 0; // when the music starts late

    std::mutex mutex_;
    std::condition_variable changed_;
    enum class State { Idle, Starting, Running, Stopped } state_ = State::Idle;
    double musicSeconds_ = 0.0;
    int64_t mixedFrames_ = 0; // audio frames captured so far
    int64_t mixedChunks_ = 0;
    int64_t releasedChunks_ = 0; // chunks the renderer is done with
    std::vector<DecodedSample*> samplesToStart_;
    std::vector<Timer> timers_;
    SDL_TimerID nextTimerId_ = 1;
    std::vector<int16_t> soundtrack_;
};

} // namespace beatline::tool
