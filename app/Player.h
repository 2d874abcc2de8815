#pragma once

#include "audio/AudioFormat.h"

#include <string>

namespace beatline {

// Opens the mixer for the player's output (44.1 kHz, 16-bit stereo, 1024-frame chunks)
// and writes the format it got. Without a usable device it falls back to SDL's dummy
// driver with one line saying so. False, with one line, when no output opens at all.
bool openAudioOutput(AudioFormat& format);

// Start-up, loading, the main loop and shutdown of the player whose executable is
// `executablePath`. Returns the process exit status.
int runPlayer(const std::string& executablePath);

} // namespace beatline
