#pragma once

#include "app/PlaybackClock.h"
#include "app/ShowLoop.h"
#include "audio/SoundAnalysis.h"
#include "platform/Platform.h"
#include "production/Demo.h"

#include <functional>
#include <memory>
#include <string>

namespace beatline {

// The player's show once loading is over: the production's music started on the
// platform's audio output, the clock counting from the music's start with it, and the
// frame loop that ends after the end beat, on a quit or on Escape. `draw` draws and
// presents the frame at a beat.
struct PlayerShow {
    PlayerShow(Platform& platform, const Demo& production, SoundAnalysis& analysis,
               std::function<void(float beat)> draw);
    PlayerShow(const PlayerShow&) = delete;
    PlayerShow& operator=(const PlayerShow&) = delete;

    PlaybackClock clock;
    ShowLoop loop; // runs on `clock`
};

// What the player says when it has no production to play.
inline constexpr const char* kNoPackageMessage =
    "Cannot find DEMO in executable. Please follow the instructions in Lumorandine.\n";

struct PlayerState;

// The player's window on `platform`: borderless, as wide as the desktop, 16:9, recorded in
// `state` with its size. A window that does not open is a fatal error.
std::unique_ptr<Window> openPlayerWindow(PlayerState& state, Platform& platform, int desktopWidth);
// Logs the GL context's version, shading language, vendor and renderer.
void printGlInfo();

// Start-up, loading, the main loop and shutdown of the player whose executable is
// `executablePath`. Returns the process exit status.
int runPlayer(const std::string& executablePath);

} // namespace beatline
