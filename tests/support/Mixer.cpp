/*
 * Opens SDL audio and the mixer for tests and counts mixed frames through a post effect.
 * countChunk runs for each chunk on the mixer's side, moves both counters forward under the mutex,
 * and then wakes waiters. mix() waits on the same condition variable until enough frames have
 * passed. The destructor unregisters the effect before closing the audio, so the callback is not
 * left registered on a destroyed object.
 */
#include "tests/support/Mixer.h"

#include "app/PlayerState.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace beatline::test {

OpenMixer::OpenMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0)
        throw std::runtime_error(std::string("SDL audio: ") + SDL_GetError());
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, kMixerChunkFrames) != 0)
        throw std::runtime_error(std::string("mixer: ") + Mix_GetError());
    Uint16 sdlFormat = 0;
    // Reads back what the driver granted, which may differ from the request, and stores that real
    // format in the player state.
    Mix_QuerySpec(&format.frequency, &sdlFormat, &format.channels);
    player().audio = format;
    // For example, 16-bit stereo gives 16 / 8 × 2 = 4 bytes per frame.
    bytesPerFrame_ = int(SDL_AUDIO_BITSIZE(sdlFormat)) / 8 * format.channels;
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    if (Mix_RegisterEffect(MIX_CHANNEL_POST, countChunk, nullptr, this) == 0)
        throw std::runtime_error(std::string("mixer post effect: ") + Mix_GetError());
}

OpenMixer::~OpenMixer() {
    Mix_UnregisterEffect(MIX_CHANNEL_POST, countChunk);
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER);
}

void SDLCALL OpenMixer::countChunk(int, void*, int length, void* self) {
    OpenMixer& mixer = *static_cast<OpenMixer*>(self);
    {
        std::lock_guard lock(mixer.mutex_);
        // When a chunk arrives here, the chunk before it has been through the post-mix hook, so it
        // now counts as finished. With 1024-frame chunks, the third chunk moves finished to 2048
        // and started to 3072.
        mixer.finishedFrames_ = mixer.startedFrames_;
        mixer.startedFrames_ += length / mixer.bytesPerFrame_;
    }
    mixer.counted_.notify_all();
}

::testing::AssertionResult OpenMixer::mix(int64_t frames) {
    std::unique_lock lock(mutex_);
    // A chunk already at the post effects does not count. One still being mixed does: it
    // began after every mixer call made before this one, as those take the audio lock.
    const int64_t from = startedFrames_;
    // The predicate is checked again on each wake-up, so spurious wake-ups do no harm; the wait
    // gives up after 10 s.
    if (counted_.wait_for(lock, std::chrono::seconds(10), [&] { return finishedFrames_ - from >= frames; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the mixer mixed " << finishedFrames_ - from << " of " << frames << " frames in 10 s";
}

} // namespace beatline::test
