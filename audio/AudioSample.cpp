#include "audio/AudioSample.h"

#include "content/Log.h"

#include "content/Json.h"
#include <SDL.h>

#include <climits>
#include <cstdio>
#include <mutex>

namespace beatline {

namespace {

// The single pending volume restore. The timer thread fires it while the main thread
// may start another sample or destroy the one it was armed for; the mutex orders the
// three, so the callback never touches a destroyed sample.
struct RestoreTimer {
    std::mutex mutex;
    std::atomic<SDL_TimerID> id{0}; // 0 when none is pending
    AudioSample* sample = nullptr;  // the sample it was armed for
};

// Set before playback starts and cleared after it ends; never changed while sounds play.
SampleStarter sampleStarter = nullptr;
RestoreClock restoreClock;

RestoreTimer& restoreTimer() {
    static RestoreTimer* timer = new RestoreTimer(); // lives until exit: the timer thread may still use it
    return *timer;
}

// Called with the mutex held.
void restoreMusic(RestoreTimer& timer) {
    timer.sample->playing = false;
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    timer.sample = nullptr;
    timer.id = 0;
}

Uint32 SDLCALL restoreMusicCallback(Uint32, void* sample) {
    RestoreTimer& timer = restoreTimer();
    std::lock_guard lock(timer.mutex);
    // Otherwise the sample was destroyed while this call waited, and its destructor restored the music.
    if (timer.sample == sample) restoreMusic(timer);
    return 0; // one shot
}

// The first sample started while no timer is pending decides when the music comes back.
void armRestoreTimer(AudioSample& sample) {
    RestoreTimer& timer = restoreTimer();
    std::lock_guard lock(timer.mutex);
    if (timer.id != 0) return;
    timer.sample = &sample;
    // The callback cannot run before the id is stored: it waits for the mutex.
    timer.id = restoreClock.add(Uint32(sample.duration), restoreMusicCallback, &sample);
    if (timer.id == 0) restoreMusic(timer); // no timer thread: better full volume now than ducked for good
}

bool mixerIsOpen() {
    return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0;
}

} // namespace

void MixChunkDeleter::operator()(Mix_Chunk* chunk) const {
    Mix_FreeChunk(chunk);
}

int32_t sampleDurationMs(uint64_t byteLength, int channels, int frequency) {
    if (channels <= 0 || frequency <= 0) return 0;
    if (byteLength > UINT64_MAX / 500) return INT32_MAX;
    const uint64_t ms = byteLength * 500 / uint64_t(channels) / uint64_t(frequency);
    return ms > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(ms);
}

bool musicRestorePending() {
    return restoreTimer().id != 0;
}

AudioSample::AudioSample(std::string sampleName, const uint8_t* data, size_t length)
    : name(std::move(sampleName)), bytes(data, length) {}

AudioSample::~AudioSample() {
    RestoreTimer& timer = restoreTimer();
    std::lock_guard lock(timer.mutex);
    if (timer.sample != this) return;
    restoreClock.remove(timer.id);
    restoreMusic(timer);
}

Json AudioSample::toJson(const SideFiles* external) const {
    Json value = {{"name", name}};
    putBlob(value, "audio_buffer", name, bytes, external);
    return value;
}

void AudioSample::toBinary(PackageOut& out) const {
    out.writeString(name);
    bytes.toBinary(out);
}

void AudioSample::fromJson(const Json& value, const SideFiles& files) {
    name = jsonString(value, "name");
    bytes = takeBlob(value, "audio_buffer", name, files);
}

void AudioSample::fromBinary(PackageIn& in) {
    name = in.readString("audio sample name");
    bytes = ByteBuffer(in.readBlob("audio sample bytes"));
}

void AudioSample::decode(const AudioFormat& format) {
    chunk.reset();
    duration = 0;
    if (!mixerIsOpen()) return;
    if (bytes.empty() || bytes.length() > uint64_t(INT_MAX)) {
        logFormat(LogLevel::Warning, "audio", "Cannot decode the sound sample \"%s\": %llu bytes",
                  name.c_str(), (unsigned long long)bytes.length());
        return;
    }
    chunk.reset(Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.length())), 1));
    if (!chunk) {
        logFormat(LogLevel::Warning, "audio", "Cannot decode the sound sample \"%s\": %s", name.c_str(),
                  Mix_GetError());
        return;
    }
    duration = sampleDurationMs(chunk->alen, format.channels, format.frequency);
}

void setSampleStarter(SampleStarter starter) {
    sampleStarter = starter;
}

void setRestoreClock(const RestoreClock& clock) {
    restoreClock = clock;
}

void AudioSample::play() {
    if (!chunk) return;
    if (playing.exchange(true)) return;
    if (sampleStarter)
        sampleStarter(*this);
    else
        start();
}

void AudioSample::start() {
    Mix_VolumeMusic(kDuckedMusicVolume);
    Mix_PlayChannelTimed(-1, chunk.get(), 0, -1);
    armRestoreTimer(*this);
}

} // namespace beatline
