#include "platform/WebPlatform.h"

#include "platform/SdlPlatform.h"

#include <emscripten.h>

namespace beatline {

namespace {

// The page's side of the player is one object, Module.beatline (web/shell.js): what it
// has fetched and the places it shows things. Each function here is one question or one
// message to it.

// SDL's Web Audio context plays the mixer's output; its clock stands still while the
// browser holds sound back and while the page suspends it. -1 without one.
EM_JS(double, audioClockMs, (), {
    var context = Module.SDL2 && Module.SDL2.audioContext;
    return context ? context.currentTime * 1000 : -1;
});

EM_JS(int, pageWidth, (), { return Module.beatline.width(); });

EM_JS(int, packageState, (double* received, double* total), {
    var arrival = Module.beatline.arrival;
    HEAPF64[received >> 3] = arrival.received;
    HEAPF64[total >> 3] = arrival.total;
    return arrival.missing ? 2 : arrival.bytes ? 1 : 0;
});

EM_JS(void, copyPackage, (uint8_t * destination), {
    HEAPU8.set(Module.beatline.arrival.bytes, destination);
    Module.beatline.arrival.bytes = new Uint8Array(0);
});

EM_JS(void, pageError, (const char* text), { Module.beatline.showError(UTF8ToString(text)); });

EM_JS(void, pageMessage, (const char* text), { Module.beatline.showMessage(UTF8ToString(text)); });

EM_JS(void, pageFrame, (float beat, int width, int height, const uint8_t* rgba),
      { Module.beatline.frameDrawn(beat, width, height, HEAPU8.slice(rgba, rgba + width * height * 4)); });

EM_JS(void, pageShowStarted, (), { Module.beatline.showStarted(); });

EM_JS(void, pageFrameShown, (float beat, int loudness), { Module.beatline.frameShown(beat, loudness); });

} // namespace

WebPlatform::WebPlatform(std::unique_ptr<SdlPlatform> sdl) : sdl_(std::move(sdl)) {}

WebPlatform::~WebPlatform() = default;

std::unique_ptr<WebPlatform> WebPlatform::start() {
    std::unique_ptr<SdlPlatform> sdl = SdlPlatform::start(SdlPlatform::Options{.quitInBackground = false});
    // A page without sound still shows the production, on the page's clock.
    sdl->openAudio();
    return std::unique_ptr<WebPlatform>(new WebPlatform(std::move(sdl)));
}

std::unique_ptr<Window> WebPlatform::openWindow(const WindowRequest& request) {
    return sdl_->openWindow(request);
}

int WebPlatform::desktopWidth() {
    return pageWidth();
}

std::optional<PlatformEvent> WebPlatform::pollEvent() {
    // Escape belongs to the browser (it leaves fullscreen); a page's show ends with the page.
    std::optional<PlatformEvent> event = sdl_->pollEvent();
    while (event && event->kind == PlatformEvent::Kind::EscapeUp)
        event = sdl_->pollEvent();
    return event;
}

void WebPlatform::discardEvents() {
    sdl_->discardEvents();
}

double WebPlatform::nowMs() {
    const double audio = audioClockMs();
    return audio >= 0 ? audio : emscripten_get_now();
}

void WebPlatform::sleepMs(int) {}

AudioOutput* WebPlatform::audio() {
    return sdl_->audio();
}

PackageArrival packageArrival() {
    PackageArrival arrival;
    const int state = packageState(&arrival.received, &arrival.total);
    arrival.state = state == 2   ? PackageArrival::State::Missing
                    : state == 1 ? PackageArrival::State::Complete
                                 : PackageArrival::State::Arriving;
    return arrival;
}

std::vector<uint8_t> takeArrivedPackage() {
    const PackageArrival arrival = packageArrival();
    std::vector<uint8_t> bytes(size_t(arrival.total));
    copyPackage(bytes.data());
    return bytes;
}

void showPageError(const std::string& text) {
    pageError(text.c_str());
}

void showPageMessage(const std::string& text) {
    pageMessage(text.c_str());
}

void handFrameToPage(float beat, int width, int height, const uint8_t* rgba) {
    pageFrame(beat, width, height, rgba);
}

void tellPageShowStarted() {
    pageShowStarted();
}

void tellPageFrameShown(float beat, int loudness) {
    pageFrameShown(beat, loudness);
}

} // namespace beatline
