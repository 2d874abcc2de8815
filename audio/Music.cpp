/*
 * Implements the move operations and release of Music, and startMusic, which loads the encoded
 * bytes as mixer music, hooks the sound analysis into the post-mix stage and plays the music once.
 * Moves leave the source empty, so only one object ever frees the music or detaches the hook.
 */
#include "audio/Music.h"

#include "content/Log.h"

#include <climits>
#include <utility>

namespace beatline {

Music::Music(Music&& other) noexcept
    : music_(std::exchange(other.music_, nullptr)),
      analysisAttached_(std::exchange(other.analysisAttached_, false)) {}

Music& Music::operator=(Music&& other) noexcept {
    if (this != &other) {
        // Releases this object's own music and hook before taking over the other's, so nothing is
        // leaked.
        reset();
        music_ = std::exchange(other.music_, nullptr);
        analysisAttached_ = std::exchange(other.analysisAttached_, false);
    }
    return *this;
}

void Music::reset() {
    if (analysisAttached_) Mix_SetPostMix(nullptr, nullptr);
    if (music_) Mix_FreeMusic(music_); // halts it first
    music_ = nullptr;
    analysisAttached_ = false;
}

Music startMusic(const ByteBuffer& encoded, SoundAnalysis& analysis) {
    if (encoded.empty()) return {};
    Mix_Music* music = nullptr;
    // Kept only when the length is over INT_MAX, because SDL_RWFromConstMem takes an int size.
    const char* failure = "too large for the mixer";
    if (encoded.length() <= uint64_t(INT_MAX)) {
        music = Mix_LoadMUS_RW(SDL_RWFromConstMem(encoded.data(), int(encoded.length())), 1);
        failure = Mix_GetError();
    }
    if (!music)
        logFormat(LogLevel::Warning, "audio", "Cannot decode the music (%llu bytes), playing without it: %s",
                  (unsigned long long)encoded.length(), failure);
    // Hooked even when decoding failed, so samples played over silence are still analysed.
    Mix_SetPostMix(soundAnalysisPostMix, &analysis);
    if (music && Mix_PlayMusic(music, 0) != 0)
        logFormat(LogLevel::Error, "audio", "Cannot play the music: %s", Mix_GetError());
    return Music(music, true);
}

} // namespace beatline
