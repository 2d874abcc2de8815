#pragma once

#include "audio/AudioFormat.h"
#include "audio/SoundAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace beatline {

// Frames in one mixed chunk, the unit the analysis sees.
inline constexpr int kMixedChunkFrames = 1024;

// Music decoded whole by the mixer, in its output format.
struct DecodedMusic {
    int frequency = 44100;
    int channels = 2;
    std::vector<int16_t> pcm; // interleaved signed 16-bit
};

// The whole music decoded by the open mixer's own decoders into its output format
// (`format`, as Mix_QuerySpec gives it), as the player hears it; null when it does not
// decode (Mix_GetError says why).
std::unique_ptr<DecodedMusic> decodeWholeMusic(const void* bytes, size_t size, const AudioFormat& format);

// Feeds `analysis` the chunk of decoded stereo music that plays at `seconds`, as playback
// and `capture` show it with a frame: the chunk of kMixedChunkFrames frames, counted from the
// music's start, that holds that time; silence before the music, after it, or for music
// that is not stereo. For still frames at exact beats (the editor, the web player's test hook).
void analyseMusicAt(SoundAnalysis& analysis, const DecodedMusic* music, double seconds);

} // namespace beatline
