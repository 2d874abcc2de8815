#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioSample.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace beatline {

// The music's volume while a sample plays; the restore timer puts it back to MIX_MAX_VOLUME.
inline constexpr int kDuckedMusicVolume = 100;

// Frees a decoded chunk; the mixer first halts any channel still playing it.
struct MixChunkDeleter {
    void operator()(Mix_Chunk* chunk) const;
};
using MixChunkHandle = std::unique_ptr<Mix_Chunk, MixChunkDeleter>;

// Playing time in milliseconds of `byteLength` bytes of 16-bit output with `channels`
// channels at `frequency` Hz, truncated. Formed in 64 bits so long sounds do not
// overflow; 0 for a format without channels or rate, INT32_MAX at most.
int32_t sampleDurationMs(uint64_t byteLength, int channels, int frequency);

// A sample as the mixer plays it: the record's bytes decoded in the output's format, and
// whether it counts as playing. Made from the record when a stage prepares a production
// (and for the loading screen's jingle) and dies with it; the record stays as it was read.
class DecodedSample {
  public:
    // Decodes `record`'s bytes in the mixer's output `format`. Without an open mixer
    // nothing is decoded; bytes that do not decode get one line naming the sample.
    DecodedSample(const AudioSample& record, const AudioFormat& format);
    // Cancels the restore timer this sample armed, restoring the music volume at once.
    ~DecodedSample();
    DecodedSample(const DecodedSample&) = delete;
    DecodedSample& operator=(const DecodedSample&) = delete;

    const AudioSample& record;
    MixChunkHandle chunk; // null when not decoded: no mixer, or undecodable bytes
    int32_t duration = 0; // milliseconds of the decoded sound, 0 when not decoded
    // Set by play() and cleared by the restore timer armed for this sample, on SDL's
    // timer thread. A sample started while another one's timer is pending arms none,
    // so it stays set and that sample never plays again.
    std::atomic<bool> playing{false};

    // Starts the sound on the first free mixer channel, once, unless it counts as
    // playing. The music is lowered to kDuckedMusicVolume; if no restore timer is
    // pending, one of this sample's duration restores it. An undecoded sample does
    // nothing at all. With a sample starter set, the starter gets the sample instead
    // of start() (it still counts as playing from here).
    void play();
    // What play() does once it has decided to start the sample.
    void start();
};

// Every sample of a production decoded, found by its record: what sample events start.
class DecodedSamples {
  public:
    DecodedSamples() = default;
    // One DecodedSample per record, in order, decoded in `format`.
    DecodedSamples(const std::vector<std::unique_ptr<AudioSample>>& records, const AudioFormat& format);

    // Null for a sample that was not decoded here.
    DecodedSample* find(const AudioSample* record) const;
    const std::vector<std::unique_ptr<DecodedSample>>& all() const { return list_; }

  private:
    std::vector<std::unique_ptr<DecodedSample>> list_;
    std::unordered_map<const AudioSample*, DecodedSample*> byRecord_;
};

// True while a restore timer armed by play() has not fired yet.
bool musicRestorePending();

// Where play() hands samples to start; null (the default) starts them at once. A capture
// starts them on the mixer's thread between chunks instead.
using SampleStarter = void (*)(DecodedSample& sample);
void setSampleStarter(SampleStarter starter);

// The clock the music restore timer runs on: SDL's timer thread (wall time) by default.
// A capture counts mixed audio instead. `add` returns 0 when it cannot arm the timer.
struct RestoreClock {
    SDL_TimerID (*add)(Uint32 intervalMs, SDL_TimerCallback callback, void* param) = SDL_AddTimer;
    SDL_bool (*remove)(SDL_TimerID id) = SDL_RemoveTimer;
};
void setRestoreClock(const RestoreClock& clock);

} // namespace beatline
