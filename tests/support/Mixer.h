#pragma once

#include "audio/AudioFormat.h"

namespace beatline::test {

// Opens SDL audio and the mixer in the player's output format (with whatever driver
// SDL_AUDIODRIVER names) and records the real format, also in the player state, as
// start-up does; closes both again, halting every sound and the music.
class OpenMixer {
  public:
    AudioFormat format;

    OpenMixer();
    ~OpenMixer();
    OpenMixer(const OpenMixer&) = delete;
    OpenMixer& operator=(const OpenMixer&) = delete;
};

} // namespace beatline::test
