/*
 * Runs the player from start to exit. It starts the SDL platform and its mixer and opens the
 * window, then shows the loading screen while loadDemo reads the package appended to the
 * executable. Next it checks the timing, builds the Stage, closes the loading screen, warms up,
 * and runs PlayerShow's loop on the clock. A caught signal is checked between these steps, and
 * every way out after the window opens goes through closeRun, so the window and platform are torn
 * down in one order with one exit status.
 */
#include "app/Player.h"

#include "app/FatalError.h"
#include "app/Interruption.h"
#include "app/LoadingScreen.h"
#include "app/PackageLocator.h"
#include "app/PlaybackClock.h"
#include "app/PlayerState.h"
#include "app/ShowLoop.h"
#include "app/Stage.h"
#include "audio/SoundAnalysis.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "content/MappedFile.h"
#include "content/PackageTrailer.h"
#include "content/SystemError.h"
#include "platform/SdlPlatform.h"
#include "production/Demo.h"
#include "render/GlHelpers.h"

#include <GL/glew.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <memory>

namespace beatline {

namespace {

constexpr const char* kWindowTitle = "Lumorandine :: 0.11";

// The message goes to the file only if it opens; the exit status is 1 either way.
[[noreturn]] void reportMissingPackage() {
    if (std::FILE* log = std::fopen("error.log", "wb")) {
        std::fputs(kNoPackageMessage, log);
        std::fclose(log);
    }
    std::exit(1);
}

// The Demo is built before `file` goes out of scope, since PackageIn reads from it.
// showLoadingProgress is called back as objects are read and may throw LoadingInterrupted out of
// here.
std::unique_ptr<Demo> loadDemo(const std::string& executablePath) {
    const MappedFile file(executablePath);
    const std::optional<PackageSpan> package = findAppendedPackage(file.data(), file.size());
    if (!package) reportMissingPackage();
    PackageIn in(file, package->offset, package->size);
    return std::make_unique<Demo>(in, showLoadingProgress);
}

} // namespace

std::unique_ptr<Window> openPlayerWindow(PlayerState& state, Platform& platform, int desktopWidth) {
    const WindowSize size = windowSizeFor(desktopWidth);
    // Render and window size are the same: a 1920-wide desktop gives 1920 x 1080, and a 1366-wide
    // one gives 1366 * 9 / 16 = 768.
    state.display = {size.width, size.height, size.width, size.height};
    std::unique_ptr<Window> window;
    try {
        window = platform.openWindow(WindowRequest{.title = kWindowTitle,
                                                   .width = size.width,
                                                   .height = size.height,
                                                   .borderless = true,
                                                   .vsync = true,
                                                   .cursor = false});
    } catch (const SystemError& error) {
        fatalError(std::string("Cannot create the window: ") + error.what());
    }
    state.window = window.get();
    // The platform may report a size other than the one asked for; the loading screen's frames use
    // these values.
    state.reportedWindowWidth = window->width();
    state.reportedWindowHeight = window->height();
    return window;
}

void printGlInfo() {
    logFormat(LogLevel::Info, "app", "OpenGL version: %s", glGetString(GL_VERSION));
    logFormat(LogLevel::Info, "app", "GLSL version: %s", glGetString(GL_SHADING_LANGUAGE_VERSION));
    logFormat(LogLevel::Info, "app", "Vendor: %s", glGetString(GL_VENDOR));
    logFormat(LogLevel::Info, "app", "Renderer: %s", glGetString(GL_RENDERER));
}

PlayerShow::PlayerShow(Platform& platform, const Demo& production, SoundAnalysis& analysis,
                       std::function<void(float beat)> draw)
    : clock(production.bpm, production.beat_offset),
      loop(platform, clock, production.end_beat, ShowLoop::Hooks{.draw = std::move(draw)}) {
    // Without an audio output the clock still runs, so the show plays silent.
    if (AudioOutput* audio = platform.audio()) audio->startMusic(*production.music, analysis, 0.0);
    // Right after the start, so beats and music stay in step.
    clock.seek(clock.musicStartBeat(), platform.nowMs());
    clock.play(platform.nowMs());
}

int runPlayer(const std::string& executablePath) {
    PlayerState& state = player();
    catchInterruptions();
    std::unique_ptr<SdlPlatform> platform;
    int desktopWidth = 0;
    try {
        platform = SdlPlatform::start(SdlPlatform::Options{});
        // A mixer that does not open ends the run with status 1 before any window exists.
        if (!platform->openAudio()) return 1;
        desktopWidth = platform->desktopWidth();
    } catch (const SystemError& error) {
        logFormat(LogLevel::Failure, "app", "%s", error.what());
        return 1;
    }
    state.platform = platform.get();
    state.audio = platform->audio()->format();
    TTF_Init();
    // Lives until the process ends, with the production's GL objects in its context.
    Window& window = *openPlayerWindow(state, *platform, desktopWidth).release();
    printGlInfo();
    setUpLoadingScreen();

    // The window goes before the platform.
    const auto closeRun = [&] {
        // The window, SDL and with them the mixer; the exit status: 0, or 128 + the
        // signal that ended the run.
        delete &window;
        platform.reset();
        return interruptionExitStatus();
    };
    std::unique_ptr<Demo> demo;
    try {
        demo = loadDemo(executablePath);
    } catch (const ContentError& error) {
        fatalError(error.what());
    } catch (const SystemError& error) {
        fatalError(error.what());
    } catch (const LoadingInterrupted&) {
        return closeRun();
    }
    // A clock that stands still, or never reaches the end, would show a frozen picture for ever.
    const std::vector<TimingFault> faults = timingFaults(demo->bpm, demo->beat_offset, demo->end_beat);
    // Only the first fault is reported, as the crash message.
    if (!faults.empty()) fatalError("Cannot play the production: " + faults[0].message);

    const uint64_t totalObjects = demo->total_objects;
    auto stage = std::make_unique<Stage>(std::move(demo), StageSettings{state.display, state.audio});
    // The production lives until the process ends; its GL objects die with the context.
    Stage& shown = *stage.release();
    // Signals caught during Stage construction end the run here, before the closing screen.
    if (caughtInterruption()) return closeRun();
    closeLoadingScreen(totalObjects);
    // closeLoadingScreen stops early on a signal but returns normally, so the check is repeated
    // before warm-up.
    if (caughtInterruption()) return closeRun();
    shown.warmUp();
    PlayerShow show(*platform, shown.production(), *state.analysis, [&](float beat) {
        shown.render(beat, *state.analysis, FrameTarget{nullptr, &window});
    });
    // Errors left by preparation and warm-up are logged once here, so they are not mistaken for
    // errors of the first frame.
    drainGlErrors("flushing");
    show.loop.run();

    platform->audio()->stopAll(); // while the mixer is still open
    return closeRun();
}

} // namespace beatline
