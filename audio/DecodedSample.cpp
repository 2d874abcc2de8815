#include "audio/DecodedSample.h"

#include "content/Log.h"

#include <climits>
#include <mutex>

namespace beatline {

namespace {

// The single pending volume restore. The timer thread fires it while the main thread
// may start another sample or destroy the one it was armed for; the mutex orders the
// three, so the callback never touches a destroyed sample.
struct RestoreTimer {
    std::mutex mutex;
    std::atomic<SDL_TimerID> id{0};  // 0 when none is pending
    DecodedSample* sample = nullptr; // the sample it was armed for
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
void armRestoreTimer(DecodedSample& sample) {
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

DecodedSample::DecodedSample(const AudioSample& sample, const AudioFormat& format) : record(sample) {
    if (!mixerIsOpen()) return;
    const ByteBuffer& bytes = record.bytes;
    if (bytes.empty() || bytes.length() > uint64_t(INT_MAX)) {
        logFormat(LogLevel::Warning, "audio", "Cannot decode the sound sample \"%s\": %llu bytes",
                  record.name.c_str(), (unsigned long long)bytes.length());
        return;
    }
    chunk.reset(Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.length())), 1));
    if (!chunk) {
        logFormat(LogLevel::Warning, "audio", "Cannot decode the sound sample \"%s\": %s",
                  record.name.c_str(), Mix_GetError());
        return;
    }
    duration = sampleDurationMs(chunk->alen, format.channels, format.frequency);
}

DecodedSample::~DecodedSample() {
    RestoreTimer& timer = restoreTimer();
    std::lock_guard lock(timer.mutex);
    if (timer.sample != this) return;
    restoreClock.remove(timer.id);
    restoreMusic(timer);
}

void setSampleStarter(SampleStarter starter) {
    sampleStarter = starter;
}

void setRestoreClock(const RestoreClock& clock) {
    restoreClock = clock;
}

void DecodedSample::play() {
    if (!chunk) return;
    if (playing.exchange(true)) return;
    if (sampleStarter)
        sampleStarter(*this);
    else
        start();
}

void DecodedSample::start() {
    Mix_VolumeMusic(kDuckedMusicVolume);
    Mix_PlayChannelTimed(-1, chunk.get(), 0, -1);
    armRestoreTimer(*this);
}

DecodedSamples::DecodedSamples(const std::vector<std::unique_ptr<AudioSample>>& records,
                               const AudioFormat& format) {
    list_.reserve(records.size());
    for (const auto& record : records) {
        list_.push_back(std::make_unique<DecodedSample>(*record, format));
        byRecord_[record.get()] = list_.back().get();
    }
}

DecodedSample* DecodedSamples::find(const AudioSample* record) const {
    const auto found = byRecord_.find(record);
    return found == byRecord_.end() ? nullptr : found->second;
}

} // namespace beatline
