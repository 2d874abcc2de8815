#pragma once

#include "tools/editor/PreviewSurfaces.h"

#include "app/PlaybackClock.h"
#include "audio/SoundAnalysis.h"
#include "content/ByteBuffer.h"
#include "platform/Platform.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace beatline::tool {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds on the editor's one monotonic clock: every transport time is read here.
inline double editorNowMs() {
    return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count();
}

// What the page's transport set, held as it stood at `atMs`: the HTTP answers read it,
// and the window's clock is made from it, so no thread has to tick it.
struct TransportState {
    bool playing = false;
    double beat = 0.0; // where the clock stood at `atMs`
    double atMs = editorNowMs();
    std::optional<BeatLoop> loop;
    float bpm = 120.0f; // of the held document
    float beatOffset = 0.0f;
};

// The clock that counts on from `transport`.
PlaybackClock clockOf(const TransportState& transport);
// Where `clock` stands at `nowMs`, to be held.
TransportState transportAt(const PlaybackClock& clock, double nowMs);

// The native preview window: the player's renderer in a window of its own, with the music
// it plays. Everything here runs on the editor's stage thread; the window, its GL context
// and its events are this file's alone.
struct PreviewWindow {
    std::unique_ptr<Surface> surface;
    AudioOutput* audio = nullptr;                 // where its music plays; null when no output opened
    std::shared_ptr<const ByteBuffer> musicBytes; // what the output streams the music from
    bool musicWaiting = false;                    // the clock is before the music's start
    std::unique_ptr<SoundAnalysis> liveAnalysis = std::make_unique<SoundAnalysis>();
    float bpm = 120.0f; // of the production it shows, to see its timing change
    float beatOffset = 0.0f;
};

inline constexpr int kPreviewWindowWidth = 960;
inline constexpr int kPreviewWindowHeight = 540;

// Opens the window with the player's kind of GL context, its music to be played into
// `audio` (which outlives it; null for none). Throws SystemError when it cannot be opened.
std::unique_ptr<PreviewWindow> openPreviewWindow(AudioOutput* audio);

// Stops its music and closes it.
void closePreviewWindow(std::unique_ptr<PreviewWindow>& window);

// Reads the window's events; false once its user closed it (the close button or Escape).
bool previewWindowEvents(PreviewWindow& window);

// Starts the music at the clock's beat, playing or paused as the clock is.
void seekWindowMusic(PreviewWindow& window, const PlaybackClock& clock, double nowMs);

// Brings the window up to `source` (its tempo and music follow) and draws `transport`'s
// beat at `nowMs`, unless a paused window already shows that picture. True when the window
// shows `source`.
bool drawPreviewWindow(PreviewWindow& window, const PreviewSource& source, const PlaybackClock& clock,
                       double nowMs);

} // namespace beatline::tool
