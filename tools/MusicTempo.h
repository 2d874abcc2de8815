#pragma once

#include "audio/TempoDetection.h"
#include "content/ByteBuffer.h"
#include "content/Json.h"

#include <optional>
#include <string>

namespace beatline::tool {

// Music's tempo as the tool reports it, or why there is none.
struct MusicTempo {
    bool decoded = false; // false: `error` says why the music did not decode
    std::string error;
    TempoEstimate estimate; // bpm 0 when the music has no steady beat
};

// Decodes `encoded` with the mixer's own decoders, as the player plays it, and detects its
// tempo. The mixer must be open.
MusicTempo tempoOfMusic(const ByteBuffer& encoded);

// The tempo rounded to what a project writes: bpm to a hundredth, the offset to a thousandth of a beat.
TempoEstimate roundedForProject(const TempoEstimate& estimate);

// {"bpm", "beat_offset", "first_beat_seconds", "confidence"}, rounded as a project writes them.
Json tempoJson(const TempoEstimate& estimate);

// What `check` says when the project's tempo `bpm` is more than 2 % off the detected one
// (its double and half count as agreeing: a grid of half or double beats follows the music
// as well); nothing when they agree or the detection is unsure.
std::optional<std::string> tempoMismatch(double bpm, const TempoEstimate& detected);

// The mixer opened for decoding on SDL's dummy driver, unless one is open already (then it
// is left as it is). Throws ContentError when it cannot open.
class DecodingMixer {
  public:
    DecodingMixer();
    ~DecodingMixer();
    DecodingMixer(const DecodingMixer&) = delete;
    DecodingMixer& operator=(const DecodingMixer&) = delete;

  private:
    bool openedHere_ = false;
};

} // namespace beatline::tool
