#pragma once

#include "audio/AudioFormat.h"
#include "audio/SoundAnalysis.h"
#include "content/ByteBuffer.h"
#include "content/SystemError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace beatline {

// What a front end (the player, the tool's play, capture and editor window, a browser
// page) needs from the machine it runs on: a window with a GL context, its events, a
// monotonic clock and an audio output. Each platform implements this once (SdlPlatform
// on the desktop); nothing above it includes the platform's own headers. A frame loop
// built on it runs one frame per call, so a host that owns the loop (a browser's
// animation frames) drives it as well as a blocking loop does.

// What happened to the window or the program since the last poll.
struct PlatformEvent {
    enum class Kind {
        Quit,     // the program should end: the window manager asked, or the app goes to the background
        EscapeUp, // the Escape key was released
        Close,    // the window's close button (a program with more than one window keeps running)
        Resize,   // the window has a new size: width, height
        Expose,   // the window was uncovered: its picture must be drawn again
    };
    Kind kind;
    int width = 0; // Resize only, in pixels
    int height = 0;
};

// How a window is opened. Every window gets the player's kind of context: OpenGL 3.3
// core profile, double-buffered, 24-bit depth, 8-bit stencil, current once opened.
struct WindowRequest {
    std::string title = "beatline";
    int width = 0; // pixels
    int height = 0;
    bool borderless = false;
    bool centered = false; // otherwise where the window manager puts it
    bool hidden = false;   // never shown: frames are read back, not presented
    bool vsync = false;    // presenting waits for the display's refresh
    bool cursor = true;    // the mouse pointer shows over the window
};

struct WindowSize {
    int width;
    int height;
};

// The player's window: as wide as the desktop, 16:9, height truncated.
inline WindowSize windowSizeFor(int desktopWidth) {
    return {desktopWidth, desktopWidth * 9 / 16};
}

// One window and its GL context. Destroying it destroys the context and every GL
// object in it.
class Window {
  public:
    virtual ~Window() = default;
    // Makes the window's context current on this thread.
    virtual void makeCurrent() = 0;
    // Shows the back buffer.
    virtual void present() = 0;
    // The size the window has, which a window manager may have changed from the request.
    virtual int width() const = 0;
    virtual int height() const = 0;
};

// Where the mixer's output goes: the production's music and samples play into it.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // The output's actual format; samples are decoded in it.
    virtual const AudioFormat& format() const = 0;
    // Starts `encoded` (kept alive by the caller while it plays) at `seconds` into it,
    // with every mixed chunk handed to `analysis`. Replaces what played before. An empty
    // buffer or bytes that do not decode play nothing (the latter with one line).
    virtual void startMusic(const ByteBuffer& encoded, SoundAnalysis& analysis, double seconds) = 0;
    // Moves the music to `seconds` into it (0 for a time before its start).
    virtual void seekMusic(double seconds) = 0;
    // Holds the music where it is, or lets it play on from there.
    virtual void pauseMusic(bool paused) = 0;
    // Stops the music and every sample.
    virtual void stopAll() = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;
    // A window as asked for. Throws SystemError when the window or its context cannot be
    // made, its message saying which.
    virtual std::unique_ptr<Window> openWindow(const WindowRequest& request) = 0;
    // The desktop's width in pixels. Throws SystemError when it is unknown.
    virtual int desktopWidth() = 0;
    // The next pending event, none when the queue is empty.
    virtual std::optional<PlatformEvent> pollEvent() = 0;
    // Drops every pending event.
    virtual void discardEvents() = 0;
    // Milliseconds on a monotonic clock with an arbitrary start.
    virtual double nowMs() = 0;
    // Waits `ms` milliseconds (a platform that owns the loop may return at once).
    virtual void sleepMs(int ms) = 0;
    // The audio output, null when none could be opened.
    virtual AudioOutput* audio() = 0;
};

} // namespace beatline
