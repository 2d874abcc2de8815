#pragma once

#include "tools/editor/PreviewSurfaces.h"

#include "audio/Music.h"
#include "audio/SoundAnalysis.h"
#include "content/ByteBuffer.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace beatline::tool {

using SteadyClock = std::chrono::steady_clock;

// Where the editor's clock stands: the page's transport sets it, the native window follows
// it, and every reading computes the beat from the anchor, so no thread has to tick it.
struct TransportState {
    bool playing = false;
    double beat = 0.0; // where the clock stood at `since`
    SteadyClock::time_point since = SteadyClock::now();
    std::optional<std::pair<double, double>> loop; // [a, b), b > a
    double bpm = 120.0;                            // of the held document
    double beatOffset = 0.0;

    double beatAt(SteadyClock::time_point now) const {
        if (!playing) return beat;
        return beat + std::chrono::duration<double>(now - since).count() * bpm / 60.0;
    }
    // Moves the anchor to `now`, keeping the beat.
    void reanchor(SteadyClock::time_point now) {
        beat = beatAt(now);
        since = now;
    }
    // Playing past the loop's end goes back to its start; true when it did.
    bool wrapAtLoopEnd(SteadyClock::time_point now) {
        if (!loop || !playing || beatAt(now) < loop->second) return false;
        beat = loop->first;
        since = now;
        return true;
    }
};

// The native preview window: the player's renderer in a window of its own, with the music
// it plays. Everything here runs on the editor's stage thread; the window, its GL context
// and its events are this file's alone.
struct PreviewWindow {
    std::unique_ptr<Surface> surface;
    ByteBuffer musicBytes; // what the mixer streams from while `music` lives
    Music music;
    bool musicWaiting = false; // the clock is before the music's start
    std::unique_ptr<SoundAnalysis> liveAnalysis = std::make_unique<SoundAnalysis>();
    double bpm = 120.0; // of the production it shows
    double beatOffset = 0.0;
};

inline constexpr int kPreviewWindowWidth = 960;
inline constexpr int kPreviewWindowHeight = 540;

// Opens the window with the player's kind of GL context, or says why not.
std::unique_ptr<PreviewWindow> openPreviewWindow(std::optional<Failure>& failure);

// Stops its music and closes it.
void closePreviewWindow(std::unique_ptr<PreviewWindow>& window);

// Reads the window's events; false once its user closed it (the close button or Escape).
bool previewWindowEvents(PreviewWindow& window);

// Starts the music at the transport's beat, playing or paused as the transport is.
void seekWindowMusic(PreviewWindow& window, const TransportState& transport);

// Brings the window up to `source` (its tempo and music follow) and draws `transport`'s
// beat, unless a paused window already shows that picture. True when the window shows
// `source`.
bool drawPreviewWindow(PreviewWindow& window, const PreviewSource& source, const TransportState& transport);

} // namespace beatline::tool
