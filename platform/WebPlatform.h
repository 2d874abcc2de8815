#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace beatline {

class SdlPlatform;

// The browser's platform (built with emscripten only): SDL's canvas window with a WebGL2
// context, its events and its Web Audio output, with three things of the page's own: the
// clock is the audio output's (AudioContext.currentTime), so the beat stands while the
// browser holds the sound back and follows the music after a pause; the "desktop" is the
// page, whose width sizes the canvas; and the package comes from the page, fetched beside
// it or carried inside it, read frame by frame as it arrives.
class WebPlatform : public Platform {
  public:
    // Starts SDL's video, events and audio. Throws SystemError when SDL does not start.
    static std::unique_ptr<WebPlatform> start();
    ~WebPlatform() override;

    std::unique_ptr<Window> openWindow(const WindowRequest& request) override;
    // The page's width in CSS pixels (or the width the page's address asks for).
    int desktopWidth() override;
    std::optional<PlatformEvent> pollEvent() override;
    void discardEvents() override;
    // The audio clock in milliseconds; the page's clock where no audio output opened.
    double nowMs() override;
    // Returns at once: the browser's animation frames pace the loop.
    void sleepMs(int ms) override;
    AudioOutput* audio() override;

  private:
    explicit WebPlatform(std::unique_ptr<SdlPlatform> sdl);
    std::unique_ptr<SdlPlatform> sdl_;
};

// How far the page has got with the production's package.
struct PackageArrival {
    enum class State { Arriving, Complete, Missing };
    State state = State::Arriving;
    double received = 0; // bytes so far
    double total = 0;    // the whole size, 0 while unknown
};
PackageArrival packageArrival();
// The package's bytes, once complete (handed over once: the page lets go of its copy).
std::vector<uint8_t> takeArrivedPackage();

// Shows `text` in the page over the canvas: the player's fatal error.
void showPageError(const std::string& text);
// Adds a line the page lists under the canvas (errors that do not stop the show).
void showPageMessage(const std::string& text);
// Hands the page the frame last drawn at `beat` (RGBA rows from the bottom), for a page
// that asked for frames at set beats.
void handFrameToPage(float beat, int width, int height, const uint8_t* rgba);
// Tells the page that the show runs (music and clock started).
void tellPageShowStarted();
// Tells the page the beat of the frame just shown and the music's loudness under it, so
// the page (and a test) can follow the clock and the sound.
void tellPageFrameShown(float beat, int loudness);

} // namespace beatline
