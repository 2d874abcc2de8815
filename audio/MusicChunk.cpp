/*
 * Decodes the whole music into 16-bit PCM through the mixer's sample loader. Then takes the fixed
 * chunk of 1024 frames that holds a given time and feeds it to the analysis, the way chunks reach
 * the post-mix hook during playback.
 */
#include "audio/MusicChunk.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace beatline {

std::unique_ptr<DecodedMusic> decodeWholeMusic(const void* bytes, size_t size, const AudioFormat& format) {
    if (size > size_t(INT_MAX)) return nullptr;
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes, int(size)), 1);
    if (!chunk) return nullptr;
    auto decoded = std::make_unique<DecodedMusic>();
    const auto* samples = reinterpret_cast<const int16_t*>(chunk->abuf);
    // alen counts bytes, so halving it gives the number of 16-bit values.
    decoded->pcm.assign(samples, samples + chunk->alen / 2);
    Mix_FreeChunk(chunk);
    // Taken from the output format, because the loader converts the chunk to the open mixer's
    // format.
    decoded->frequency = format.frequency;
    decoded->channels = format.channels;
    return decoded;
}

void analyseMusicAt(SoundAnalysis& analysis, const DecodedMusic* music, double seconds) {
    // Each stereo frame is four bytes, and the chunk starts at zero, so anything outside the music
    // reads as silence.
    std::vector<Uint8> chunk(size_t(kMixedChunkFrames) * 4, 0);
    if (music && music->channels == 2) {
        const size_t frames = music->pcm.size() / 2;
        // The 1e-6 keeps a time on an exact frame from rounding down to the frame before it. For
        // example, 1.5 s at 44100 Hz is frame 66150, whose chunk starts at 64 * 1024 = 65536.
        const double playing = std::floor(seconds * music->frequency + 1e-6);
        const double first = std::floor(playing / kMixedChunkFrames) * kMixedChunkFrames;
        if (first >= 0.0 && first < double(frames)) {
            const auto start = size_t(first);
            // The music's last chunk may be short, and its missing tail stays zero.
            const size_t count = std::min<size_t>(kMixedChunkFrames, frames - start);
            std::memcpy(chunk.data(), music->pcm.data() + start * 2, count * 4);
        }
    }
    analysis.analyse(chunk.data(), int(chunk.size()));
}

} // namespace beatline
