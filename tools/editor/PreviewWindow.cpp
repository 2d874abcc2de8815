/*
 * Runs the on-screen preview: opening it around an SDL window and its GL context, pumping its
 * events, and drawing frames from the editor's document at a PlaybackClock's beat. Each draw first
 * brings the surface up to date. When a new production arrived, the window takes its tempo and
 * music and resyncs the music to the clock. While paused, the same revision and beat are not drawn
 * twice. TransportState converts to and from the clock so playback can be carried between calls.
 */
#include "tools/editor/PreviewWindow.h"

#include "app/Stage.h"
#include "content/Log.h"
#include "platform/SdlPlatform.h"

#include <GL/glew.h>

namespace beatline::tool {

namespace {

// The window's production changed: its tempo and music follow, the beat stays.
void followProduction(PreviewWindow& window, const PlaybackClock& clock, double nowMs) {
    // This runs only when a production is shown, so production is set.
    const Demo& demo = window.surface->production->demo();
    // The change is judged before the window's values are overwritten below.
    const bool timingChanged = demo.bpm != window.bpm || demo.beat_offset != window.beatOffset;
    // A non-positive tempo keeps the window's previous one.
    if (demo.bpm > 0.0f) window.bpm = demo.bpm;
    window.beatOffset = demo.beat_offset;
    // Read from an unchanged file, the music is the one the window plays (the same bytes, shared).
    if (demo.music != window.musicBytes &&
        (!window.musicBytes || demo.music->bytes != window.musicBytes->bytes)) {
        // Without audio output the function returns before adopting the new music.
        if (!window.audio) return;
        window.audio->stopAll(); // before the bytes it streams from go
        window.musicBytes = demo.music;
        // Music starts at 0 and is moved to the clock's position by the seek that follows.
        window.audio->startMusic(*window.musicBytes, *window.liveAnalysis, 0.0);
        seekWindowMusic(window, clock, nowMs);
    } else if (timingChanged) {
        seekWindowMusic(window, clock, nowMs);
    }
}

} // namespace

PlaybackClock clockOf(const TransportState& transport) {
    // Seeking comes before play, so playback starts from the stored beat at atMs.
    PlaybackClock clock(transport.bpm, transport.beatOffset);
    clock.seek(transport.beat, transport.atMs);
    if (transport.playing) clock.play(transport.atMs);
    clock.setLoop(transport.loop);
    return clock;
}

// Captures what clockOf needs to rebuild this clock as it stands at nowMs.
TransportState transportAt(const PlaybackClock& clock, double nowMs) {
    return {.playing = clock.playing(),
            .beat = clock.beat(nowMs),
            .atMs = nowMs,
            .loop = clock.loop(),
            .bpm = clock.bpm(),
            .beatOffset = clock.beatOffset()};
}

std::unique_ptr<PreviewWindow> openPreviewWindow(AudioOutput* audio) {
    std::unique_ptr<SdlWindow> onScreen = openSdlWindow(WindowRequest{.title = "beatline edit",
                                                                      .width = kPreviewWindowWidth,
                                                                      .height = kPreviewWindowHeight,
                                                                      .centered = true,
                                                                      .vsync = true});
    setRunWideGlState();
    auto window = std::make_unique<PreviewWindow>();
    window->audio = audio;
    window->surface = std::make_unique<Surface>();
    window->surface->window = onScreen->sdlWindow();
    window->surface->context = onScreen->glContext();
    window->surface->onScreen = std::move(onScreen);
    window->surface->width = kPreviewWindowWidth;
    window->surface->height = kPreviewWindowHeight;
    return window;
}

void closePreviewWindow(std::unique_ptr<PreviewWindow>& window) {
    if (!window) return;
    // Music stops before the production and window are torn down.
    if (window->audio) window->audio->stopAll();
    Surface& surface = *window->surface;
    // The production goes first, with the window's own context current, while the window still
    // exists.
    surface.dropProduction();
    // The handles are cleared before onScreen, which owns them, is destroyed, so the Surface
    // destructor later finds nothing to free.
    surface.window = nullptr;
    surface.context = nullptr;
    surface.onScreen.reset();
    window.reset();
}

bool previewWindowEvents(PreviewWindow& window) {
    using Kind = PlatformEvent::Kind;
    bool open = true;
    // The loop drains every pending event; Close or Escape released marks the window closed, but
    // the rest of the queue is still read.
    while (const std::optional<PlatformEvent> event = nextSdlEvent()) {
        if (event->kind == Kind::Close || event->kind == Kind::EscapeUp) open = false;
        // Uncovered or resized: its picture is drawn again even while paused.
        if (event->kind == Kind::Resize || event->kind == Kind::Expose) window.surface->shown.reset();
    }
    return open;
}

void seekWindowMusic(PreviewWindow& window, const PlaybackClock& clock, double nowMs) {
    if (!window.audio) return;
    // A beat before the music's start gives negative seconds; the music then stays paused until
    // drawPreviewWindow sees the clock reach 0 s.
    const double seconds = clock.musicSeconds(clock.beat(nowMs));
    window.musicWaiting = seconds < 0.0;
    window.audio->seekMusic(seconds);
    window.audio->pauseMusic(!clock.playing() || window.musicWaiting);
}

bool drawPreviewWindow(PreviewWindow& window, const PreviewSource& source, const PlaybackClock& clock,
                       double nowMs) {
    Surface& surface = *window.surface;
    std::optional<Failure> failure;
    // The pre-update revision, or 0 when nothing was prepared, tells whether a new production came
    // in.
    const uint64_t before = surface.production ? surface.revision : 0;
    const bool showing = bringUpToDate(surface, source, true, failure);
    // bringUpToDate can return early without making the context current, so it is made current
    // here for drawing.
    surface.makeCurrent();
    if (showing && surface.revision != before) followProduction(window, clock, nowMs);
    const double beat = clock.beat(nowMs);
    // Waiting music starts from its beginning once the playing clock passes the music's start.
    if (window.musicWaiting && clock.playing() && clock.musicSeconds(beat) >= 0.0) {
        window.musicWaiting = false;
        if (window.audio) {
            window.audio->seekMusic(0.0);
            window.audio->pauseMusic(false);
        }
    }
    const std::pair<uint64_t, double> picture{surface.revision, beat};
    // When paused with this revision and beat already on screen, nothing is drawn.
    if (showing && !clock.playing() && surface.shown == picture) return true;
    // The shown picture is forgotten when nothing is shown, so the next production that appears is
    // always drawn.
    surface.shown = showing ? std::optional(picture) : std::nullopt;
    if (showing) {
        drawPreviewFrame(*surface.production, float(beat), *window.liveAnalysis,
                         FrameTarget{nullptr, surface.onScreen.get()});
    } else {
        // With no production, the window shows a black frame.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        surface.onScreen->present();
    }
    // True when a production built from the source's current revision is on screen.
    return showing && surface.revision == source.revision;
}

} // namespace beatline::tool
