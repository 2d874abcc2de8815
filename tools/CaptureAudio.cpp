/*
 * Makes SDL_mixer the capture's clock: on the disk driver it mixes into /dev/null with no delay,
 * and its post-mix hook analyses each chunk, keeps it in the soundtrack and then blocks until
 * mixUntil lets it go on. The rendering thread calls start, mixUntil for each frame, then stop;
 * the mixer thread runs onChunk and, once released, runPendingWork for what those frames queued.
 * The two threads share state and counters under mutex_ and signal each other through changed_.
 */
#include "tools/CaptureAudio.h"

#include "content/Log.h"
#include "content/SystemError.h"

#include <chrono>
#include <climits>

namespace beatline::tool {

namespace {

// The static hooks have no user data and reach the capture through this pointer, set in the
// constructor and cleared in the destructor.
CaptureAudio* instance = nullptr;

// Long enough for the slowest frame on a loaded machine; only a mixer that died waits this long.
constexpr auto kMixerSilenceLimit = std::chrono::seconds(60);

} // namespace

CaptureAudio::CaptureAudio() {
    // With no delay and /dev/null as the file, only the post-mix hook's waits pace the mixing.
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
    // The disk driver announces itself as a critical message; here it is what was asked for.
    SDL_LogOutputFunction previousOutput = nullptr;
    void* previousData = nullptr;
    SDL_LogGetOutputFunction(&previousOutput, &previousData);
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    const bool opened =
        SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16LSB, 2, kChunkFrames) == 0;
    SDL_LogSetOutputFunction(previousOutput, previousData);
    if (!opened) {
        const std::string reason = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw SystemError("Mix_OpenAudio", "Cannot open the mixer on SDL's disk driver: " + reason);
    }
    Uint16 format = 0;
    // The opened spec may differ from the one asked for; frames are counted with it.
    Mix_QuerySpec(&frequency_, &format, &channels_);
    instance = this;
    setSampleStarter(queueSample);
    setRestoreClock({addTimer, removeTimer});
    Mix_SetPostMix(postMix, this);
}

CaptureAudio::~CaptureAudio() {
    // stop marks the capture stopped and wakes a hook blocked in onChunk, so it returns before the
    // audio closes.
    stop();
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setSampleStarter(nullptr);
    setRestoreClock(RestoreClock());
    instance = nullptr;
}

void CaptureAudio::start(const ByteBuffer& music, double musicSeconds) {
    if (!music.empty()) {
        if (music.length() <= uint64_t(INT_MAX))
            music_ = Mix_LoadMUS_RW(SDL_RWFromConstMem(music.data(), int(music.length())), 1);
        if (!music_)
            logFormat(LogLevel::Warning, "tool",
                      "Cannot decode the music (%llu bytes), capturing without it: %s",
                      (unsigned long long)music.length(), Mix_GetError());
    }
    std::lock_guard lock(mutex_);
    musicSeconds_ = musicSeconds;
    state_ = State::Starting;
}

void CaptureAudio::mixUntil(int64_t frame) {
    std::unique_lock lock(mutex_);
    // Each round releases every chunk mixed so far, waking the held hook, then waits for one more.
    // With 1024-frame chunks, mixUntil(2047) returns once mixedFrames_ is 2048, the hook held on
    // that chunk.
    while (state_ != State::Stopped && mixedFrames_ <= frame) {
        releasedChunks_ = mixedChunks_;
        changed_.notify_all();
        const bool mixed = changed_.wait_for(lock, kMixerSilenceLimit, [&] {
            return mixedChunks_ > releasedChunks_ || state_ == State::Stopped;
        });
        if (!mixed) throw SystemError("mixer", "The mixer stopped mixing");
    }
}

void CaptureAudio::stop() {
    {
        std::lock_guard lock(mutex_);
        state_ = State::Stopped;
        changed_.notify_all();
    }
    // The music streams from the production's bytes, and the channels play its samples:
    // neither may outlive the production, which may go right after.
    Mix_HaltChannel(-1);
    if (music_) Mix_FreeMusic(music_);
    music_ = nullptr;
}

void CaptureAudio::postMix(void* self, Uint8* stream, int length) {
    static_cast<CaptureAudio*>(self)->onChunk(stream, length);
}

void CaptureAudio::onChunk(Uint8* stream, int length) {
    std::unique_lock lock(mutex_);
    if (state_ == State::Idle) {
        // Not waiting on the main thread here: it may still lock the mixer while it prepares.
        lock.unlock();
        SDL_Delay(2);
        return;
    }
    if (state_ == State::Stopped) return;
    if (state_ == State::Starting) {
        // This chunk was mixed before the start: the capture begins with the next one.
        state_ = State::Running;
        const double seconds = musicSeconds_;
        lock.unlock();
        Mix_VolumeMusic(MIX_MAX_VOLUME);
        if (music_ && seconds >= 0.0) {
            Mix_PlayMusic(music_, 0);
            if (seconds > 0.0) Mix_SetMusicPosition(seconds);
        } else if (music_) {
            // A negative offset delays the start: -1.5 s at 44100 Hz gives frame 66150, and
            // runPendingWork starts the music once that many frames are mixed.
            musicStartFrame_ = int64_t(-seconds * frequency_);
        }
        return;
    }
    analysis_->analyse(stream, length);
    const int16_t* samples = reinterpret_cast<const int16_t*>(stream);
    // length is in bytes of 16-bit samples: 4096 bytes of stereo are 2048 samples and 1024 frames.
    soundtrack_.insert(soundtrack_.end(), samples, samples + length / 2);
    mixedFrames_ += length / (2 * channels_);
    ++mixedChunks_;
    changed_.notify_all();
    // Holds the mixer's thread until mixUntil releases this chunk or stop ends the capture.
    changed_.wait(lock, [&] { return releasedChunks_ >= mixedChunks_ || state_ == State::Stopped; });
    if (state_ == State::Stopped) return;
    lock.unlock();
    // Run with the lock released: starting samples and timer callbacks may call queueSample or
    // addTimer, which take mutex_.
    runPendingWork();
}

// On the mixer's thread, between two chunks: what the frames just drawn asked for.
void CaptureAudio::runPendingWork() {
    std::vector<DecodedSample*> samples;
    std::vector<Timer> due;
    int64_t now = 0;
    {
        std::lock_guard lock(mutex_);
        // The queues are taken under the lock and run outside it; each due timer is removed before
        // it fires, so it fires once.
        samples.swap(samplesToStart_);
        now = mixedFrames_;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->dueFrame <= now) {
                due.push_back(*it);
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Timer& timer : due)
        timer.callback(0, timer.param);
    if (music_ && musicStartFrame_ > 0 && now >= musicStartFrame_) {
        musicStartFrame_ = 0;
        Mix_PlayMusic(music_, 0);
    }
    for (DecodedSample* sample : samples)
        sample->start();
}

void CaptureAudio::queueSample(DecodedSample& sample) {
    std::lock_guard lock(instance->mutex_);
    instance->samplesToStart_.push_back(&sample);
}

SDL_TimerID CaptureAudio::addTimer(Uint32 intervalMs, SDL_TimerCallback callback, void* param) {
    std::lock_guard lock(instance->mutex_);
    const SDL_TimerID id = instance->nextTimerId_++;
    // Due times count mixed frames, not wall time: 500 ms at 44100 Hz is due 22050 frames after
    // now.
    const int64_t due = instance->mixedFrames_ + int64_t(intervalMs) * instance->frequency_ / 1000;
    instance->timers_.push_back({id, due, callback, param});
    return id;
}

SDL_bool CaptureAudio::removeTimer(SDL_TimerID id) {
    std::lock_guard lock(instance->mutex_);
    for (auto it = instance->timers_.begin(); it != instance->timers_.end(); ++it)
        if (it->id == id) {
            instance->timers_.erase(it);
            return SDL_TRUE;
        }
    return SDL_FALSE;
}

} // namespace beatline::tool
