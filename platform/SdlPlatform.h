#pragma once

#include "audio/AudioFormat.h"
#include "audio/Music.h"
#include "platform/Platform.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;

namespace beatline {

// The desktop platform: SDL's video, events and timer, SDL_mixer's output, GLEW's
// entry points. The only place that creates SDL windows and contexts and reads SDL's
// event queue.

// The mixer's output with the one music it plays, for SdlPlatform or for a program that
// runs SDL without one (the editor's stage thread). Closing it closes the mixer.
class SdlAudioOutput : public AudioOutput {
  public:
    // Opens the mixer for the player's output (44.1 kHz, 16-bit stereo, 1024-frame chunks).
    // Without a usable device it falls back to SDL's dummy driver with one line saying so.
    // Null, with one line, when no output opens at all.
    static std::unique_ptr<SdlAudioOutput> open();
    ~SdlAudioOutput() override;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    const AudioFormat& format() const override { return format_; }
    void startMusic(const ByteBuffer& encoded, SoundAnalysis& analysis, double seconds) override;
    void seekMusic(double seconds) override;
    void pauseMusic(bool paused) override;
    void stopAll() override;

  private:
    explicit SdlAudioOutput(const AudioFormat& format) : format_(format) {}

    AudioFormat format_;
    Music music_;
};

// Requests the player's kind of GL context for the next window (see WindowRequest).
void setPlayerGlAttributes();

// Loads the GL entry points for the current context: nothing when they are there,
// otherwise GLEW's text for what went wrong.
std::optional<std::string> loadGlFunctions();

// An SDL window with its GL context; the context is current once it is made.
class SdlWindow : public Window {
  public:
    SdlWindow(SDL_Window* window, void* context);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    void makeCurrent() override;
    void present() override;
    int width() const override;
    int height() const override;

    SDL_Window* sdlWindow() const { return window_; }
    void* glContext() const { return context_; }

  private:
    SDL_Window* window_;
    void* context_; // SDL_GLContext
};

// Opens a window as asked, with video initialised. Throws SystemError naming the failing
// call, its message saying what is missing ("no window: ", "no GL context: " or "no GL
// functions: ", then SDL's or GLEW's text).
std::unique_ptr<SdlWindow> openSdlWindow(const WindowRequest& request);

// The next event of SDL's queue that a front end acts on, for a program that runs SDL
// without an SdlPlatform (the editor's window on its stage thread).
std::optional<PlatformEvent> nextSdlEvent();

class SdlPlatform : public Platform {
  public:
    struct Options {
        bool video = true;            // initialise video and events (not needed for a hidden capture)
        bool quitInBackground = true; // an app sent to the background is asked to quit
    };

    // Starts SDL (timer, events and, when asked, video). Throws SystemError ("Failed to
    // initialize SDL: " and SDL's text) when it cannot.
    static std::unique_ptr<SdlPlatform> start(const Options& options);
    ~SdlPlatform() override;

    // Opens the audio output (see SdlAudioOutput::open); false, with one line, when none opens.
    bool openAudio();

    std::unique_ptr<Window> openWindow(const WindowRequest& request) override;
    int desktopWidth() override;
    std::optional<PlatformEvent> pollEvent() override;
    void discardEvents() override;
    double nowMs() override;
    void sleepMs(int ms) override;
    AudioOutput* audio() override;

  private:
    explicit SdlPlatform(const Options& options);

    Options options_;
    std::unique_ptr<SdlAudioOutput> audio_;
    std::atomic<bool> backgrounded_{false}; // set by SDL's event watch, maybe on another thread
};

} // namespace beatline
