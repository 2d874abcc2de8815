// The player in a browser page: the native player's steps (window, loading screen, package,
// show), each run a little per animation frame, since the browser owns the loop and a
// frame that does not return is never shown.
#include "app/FatalError.h"
#include "app/LoadingScreen.h"
#include "app/Player.h"
#include "app/PlayerState.h"
#include "app/Stage.h"
#include "audio/MusicChunk.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "content/PackageStream.h"
#include "content/SystemError.h"
#include "platform/WebPlatform.h"
#include "production/Demo.h"

#include <SDL_ttf.h>
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace beatline {

namespace {

struct WebPlayer {
    enum class Step { Arriving, Closing, Showing, Over };

    std::unique_ptr<WebPlatform> platform;
    std::unique_ptr<Window> window;
    Step step = Step::Arriving;
    std::unique_ptr<Stage> stage;
    std::unique_ptr<PlayerShow> show;
    uint64_t totalObjects = 0;
    double closingStartMs = 0.0;
    // Set by the page (beatline_hold_beat): every frame shows this beat and goes to the page
    // as pixels, as a capture takes frames at exact beats, with the music's chunk at that
    // beat in the sound texture (decoded once, when first held).
    std::optional<float> heldBeat;
    std::unique_ptr<DecodedMusic> heldMusic;
};

WebPlayer web;

// Lines go to the browser's console as the native player's go to its streams; errors are
// also listed on the page, where a viewer without a console sees them.
void logToPage(const LogEntry& entry) {
    const bool toError = entry.level == LogLevel::Trace || entry.level == LogLevel::Failure;
    std::fprintf(toError ? stderr : stdout, "%.*s\n", int(entry.text.size()), entry.text.data());
    if (entry.level == LogLevel::Error || entry.level == LogLevel::Failure)
        showPageMessage(std::string(entry.text));
}

// While the package arrives the logo fills (the first half of the loader's progress); the
// read itself happens in the frame the last byte arrives in.
void arrive() {
    const PackageArrival arrival = packageArrival();
    if (arrival.state == PackageArrival::State::Missing) fatalError(kNoPackageMessage);
    if (arrival.state == PackageArrival::State::Arriving) {
        drawLoadingFrame(uint64_t(arrival.received), uint64_t(2 * std::max(arrival.total, arrival.received)));
        web.window->present();
        return;
    }
    std::unique_ptr<Demo> demo;
    try {
        const std::vector<uint8_t> bytes = takeArrivedPackage();
        PackageIn in(bytes);
        demo = std::make_unique<Demo>(in, LoadingProgress());
    } catch (const ContentError& error) {
        fatalError(error.what());
    } catch (const SystemError& error) {
        fatalError(error.what());
    }
    const std::vector<TimingFault> faults = timingFaults(demo->bpm, demo->beat_offset, demo->end_beat);
    if (!faults.empty()) fatalError("Cannot play the production: " + faults[0].message);
    web.totalObjects = demo->total_objects;
    PlayerState& state = player();
    web.stage = std::make_unique<Stage>(std::move(demo), StageSettings{state.display, state.audio});
    playLoadingJingle();
    web.closingStartMs = emscripten_get_now();
    web.step = WebPlayer::Step::Closing;
}

void startShow() {
    web.stage->warmUp();
    Stage& stage = *web.stage;
    Window& window = *web.window;
    web.show = std::make_unique<PlayerShow>(*web.platform, stage.production(), *player().analysis,
                                            [&stage, &window](float beat) {
                                                SoundAnalysis& analysis = *player().analysis;
                                                stage.render(beat, analysis, FrameTarget{nullptr, &window});
                                                tellPageFrameShown(beat, analysis.loudness());
                                            });
    drainGlErrors("flushing");
    web.step = WebPlayer::Step::Showing;
    tellPageShowStarted();
}

void showHeldBeat(float beat) {
    const Demo& production = web.stage->production();
    if (!web.heldMusic && production.music)
        web.heldMusic =
            decodeWholeMusic(production.music->data(), production.music->length(), player().audio);
    auto analysis = std::make_unique<SoundAnalysis>();
    analyseMusicAt(*analysis, web.heldMusic.get(), (beat + production.beat_offset) * 60.0 / production.bpm);
    std::vector<uint8_t> pixels;
    web.stage->render(beat, *analysis, FrameTarget{&pixels, web.window.get()});
    const DisplaySize& display = player().display;
    handFrameToPage(beat, display.render_width, display.render_height, pixels.data());
}

void frame() {
    switch (web.step) {
    case WebPlayer::Step::Arriving:
        arrive();
        break;
    case WebPlayer::Step::Closing:
        drawLoadingFrame(web.totalObjects, web.totalObjects);
        web.window->present();
        if (emscripten_get_now() - web.closingStartMs >= kClosingScreenMs) startShow();
        break;
    case WebPlayer::Step::Showing:
        if (web.heldBeat) {
            showHeldBeat(*web.heldBeat);
        } else if (!web.show->loop.frame()) {
            if (AudioOutput* audio = web.platform->audio()) audio->stopAll();
            web.step = WebPlayer::Step::Over;
            emscripten_cancel_main_loop();
        }
        break;
    case WebPlayer::Step::Over:
        break;
    }
}

} // namespace

} // namespace beatline

extern "C" EMSCRIPTEN_KEEPALIVE void beatline_hold_beat(float beat) {
    beatline::web.heldBeat = beat;
}

int main() {
    using namespace beatline;
    swapLogSink(logToPage);
    PlayerState& state = player();
    try {
        web.platform = WebPlatform::start();
    } catch (const SystemError& error) {
        fatalError(error.what());
    }
    state.platform = web.platform.get();
    if (AudioOutput* audio = web.platform->audio()) state.audio = audio->format();
    TTF_Init();
    web.window = openPlayerWindow(state, *web.platform, web.platform->desktopWidth());
    printGlInfo();
    setUpLoadingScreen();
    emscripten_set_main_loop([] { frame(); }, 0, false);
    return 0;
}
