#pragma once

#include "audio/SoundAnalysis.h"
#include "content/ByteBuffer.h"

#include <SDL_mixer.h>

namespace beatline {

// The production's music while it plays, and the analysis attached to the mixer's
// post-mix stage with it. Move-only; an empty one (no music) owns nothing. Destroying
// it stops and frees the music and detaches the analysis. The mixer has one music and
// one post-mix slot, so only one Music is alive at a time.
class Music {
  public:
    Music() = default;
    Music(Mix_Music* music, bool analysisAttached) : music_(music), analysisAttached_(analysisAttached) {}
    ~Music() { reset(); }
    Music(Music&& other) noexcept;
    Music& operator=(Music&& other) noexcept;
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    bool decoded() const { return music_ != nullptr; }
    bool analysisAttached() const { return analysisAttached_; }

    void reset();

  private:
    Mix_Music* music_ = nullptr;
    bool analysisAttached_ = false;
};

// Starts the encoded music once, not looped, with `analysis` fed every mixed chunk.
// The mixer streams from `encoded` while it plays, so the bytes must outlive the result.
// An empty buffer is a silent production: nothing plays and nothing is analysed.
// Bytes the mixer cannot decode print one line and leave the production silent; the
// analysis still sees the samples played over it.
Music startMusic(const ByteBuffer& encoded, SoundAnalysis& analysis);

} // namespace beatline
