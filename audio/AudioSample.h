#pragma once

#include "audio/AudioFormat.h"
#include "content/ByteBuffer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// A named, encoded sound that sample events (and the loading screen's jingle) start.
// Reading keeps the bytes; decode() makes the mixer chunk once the mixer is open, as
// the player does after loading. The tool opens no audio and never decodes.
class AudioSample : public ISerializable {
  public:
    std::string name;     // also the side file's path in the project form
    ByteBuffer bytes;     // the encoded sound file, any format the mixer's sample loader takes
    MixChunkHandle chunk; // null when not decoded: no mixer, or undecodable bytes
    int32_t duration = 0; // milliseconds of the decoded sound, 0 when not decoded
    // Set by play() and cleared by the restore timer armed for this sample, on SDL's
    // timer thread. A sample started while another one's timer is pending arms none,
    // so it stays set and that sample never plays again.
    std::atomic<bool> playing{false};

    AudioSample() = default;
    AudioSample(std::string sampleName, const uint8_t* data, size_t length);
    explicit AudioSample(PackageIn& in) { AudioSample::fromBinary(in); }
    AudioSample(const Json& value, const SideFiles& files) { AudioSample::fromJson(value, files); }
    // Cancels the restore timer this sample armed, restoring the music volume at once.
    ~AudioSample() override;

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

    // Starts the sound on the first free mixer channel, once, unless it counts as
    // playing. The music is lowered to kDuckedMusicVolume; if no restore timer is
    // pending, one of this sample's duration restores it. An undecoded sample does
    // nothing at all. With a sample starter set, the starter gets the sample instead
    // of start() (it still counts as playing from here).
    void play();
    // What play() does once it has decided to start the sample.
    void start();

    // (Re)decodes `bytes` into `chunk`, and `duration` in the mixer's output `format`.
    // Without an open mixer it leaves both empty.
    void decode(const AudioFormat& format);
};

// True while a restore timer armed by play() has not fired yet.
bool musicRestorePending();

// Where play() hands samples to start; null (the default) starts them at once. A capture
// starts them on the mixer's thread between chunks instead.
using SampleStarter = void (*)(AudioSample& sample);
void setSampleStarter(SampleStarter starter);

// The clock the music restore timer runs on: SDL's timer thread (wall time) by default.
// A capture counts mixed audio instead. `add` returns 0 when it cannot arm the timer.
struct RestoreClock {
    SDL_TimerID (*add)(Uint32 intervalMs, SDL_TimerCallback callback, void* param) = SDL_AddTimer;
    SDL_bool (*remove)(SDL_TimerID id) = SDL_RemoveTimer;
};
void setRestoreClock(const RestoreClock& clock);

} // namespace beatline
