#include "app/Player.h"

#include "app/BeatClock.h"
#include "app/FatalError.h"
#include "app/Interruption.h"
#include "app/LoadingScreen.h"
#include "app/PackageLocator.h"
#include "app/PlayerState.h"
#include "app/Stage.h"
#include "audio/Music.h"
#include "audio/SoundAnalysis.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "content/MappedFile.h"
#include "content/PackageTrailer.h"
#include "production/Demo.h"
#include "render/GlHelpers.h"
#include "render/HiddenGlContext.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <memory>

namespace beatline {

namespace {

constexpr const char* kWindowTitle = "Lumorandine :: 0.11";
constexpr const char* kNoPackageMessage =
    "Cannot find DEMO in executable. Please follow the instructions in Lumorandine.\n";

void createWindowAndContext(PlayerState& state, int desktopWidth) {
    const WindowSize size = windowSizeFor(desktopWidth);
    state.display = {size.width, size.height, size.width, size.height};
    state.window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                    size.width, size.height, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
    if (!state.window) fatalError(std::string("Cannot create the window: ") + SDL_GetError());
    SDL_GetWindowSize(state.window, &state.reportedWindowWidth, &state.reportedWindowHeight);
    state.glContext = SDL_GL_CreateContext(state.window);
    if (!state.glContext) fatalError(std::string("Cannot create the OpenGL context: ") + SDL_GetError());
    const std::string glError = loadGlFunctions();
    if (!glError.empty()) fatalError("Cannot load the OpenGL functions: " + glError);
}

void printGlInfo() {
    logFormat(LogLevel::Info, "app", "OpenGL version: %s", glGetString(GL_VERSION));
    logFormat(LogLevel::Info, "app", "GLSL version: %s", glGetString(GL_SHADING_LANGUAGE_VERSION));
    logFormat(LogLevel::Info, "app", "Vendor: %s", glGetString(GL_VENDOR));
    logFormat(LogLevel::Info, "app", "Renderer: %s", glGetString(GL_RENDERER));
}

[[noreturn]] void reportMissingPackage() {
    if (std::FILE* log = std::fopen("error.log", "wb")) {
        std::fputs(kNoPackageMessage, log);
        std::fclose(log);
    }
    std::exit(1);
}

std::unique_ptr<Demo> loadDemo(const std::string& executablePath) {
    const MappedFile file(executablePath);
    const std::optional<PackageSpan> package = findAppendedPackage(file.data(), file.size());
    if (!package) reportMissingPackage();
    PackageIn in(file, package->offset, package->size);
    return std::make_unique<Demo>(in, showLoadingProgress);
}

int SDLCALL watchForBackground(void*, SDL_Event* event) {
    if (event->type == SDL_APP_WILLENTERBACKGROUND) player().quitRequested = true;
    return 0;
}

void pollEvents(PlayerState& state) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) state.quitRequested = true;
        if (event.type == SDL_KEYUP && event.key.keysym.sym == SDLK_ESCAPE) state.quitRequested = true;
    }
}

void runMainLoop(PlayerState& state, Stage& stage) {
    const Demo& demo = stage.production();
    while (!state.quitRequested && !caughtInterruption()) {
        state.currentBeat = beatAt(ticksSince(state.startTicks, SDL_GetTicks()), demo.bpm, demo.beat_offset);
        if (isPastEnd(state.currentBeat, demo.end_beat)) state.quitRequested = true;
        pollEvents(state);
        stage.render(state.currentBeat, *state.analysis, FrameTarget{nullptr, state.window});
        SDL_Delay(2);
    }
}

// Closes the window and SDL (and with them the mixer) and gives the exit status: 0, or
// 128 + the signal that ended the run.
int closeRun(PlayerState& state) {
    SDL_GL_DeleteContext(state.glContext);
    SDL_DestroyWindow(state.window);
    SDL_Quit();
    return interruptionExitStatus();
}

} // namespace

bool openAudioOutput(AudioFormat& format) {
    const auto open = [] {
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024) == 0;
    };
    if (!open()) {
        // A machine without a sound device still shows the production: the dummy driver
        // mixes in real time into nothing, and the beat clock runs from the timer anyway.
        const std::string reason = Mix_GetError();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!open()) {
            logFormat(LogLevel::Failure, "app", "Cannot open the audio output: %s", Mix_GetError());
            return false;
        }
        logFormat(LogLevel::Warning, "app", "No audio output (%s): playing silently", reason.c_str());
    }
    Uint16 sampleFormat = 0;
    Mix_QuerySpec(&format.frequency, &sampleFormat, &format.channels);
    return true;
}

int runPlayer(const std::string& executablePath) {
    PlayerState& state = player();
    catchInterruptions();
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) < 0) {
        logFormat(LogLevel::Failure, "app", "Failed to initialize SDL: %s", SDL_GetError());
        return 1;
    }
    if (!openAudioOutput(state.audio)) return 1;
    TTF_Init();
    setPlayerGlAttributes();

    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        logFormat(LogLevel::Failure, "app", "SDL_GetDesktopDisplayMode failed: %s", SDL_GetError());
        return 1;
    }
    createWindowAndContext(state, desktop.w);
    printGlInfo();
    setRunWideGlState();
    setUpLoadingScreen();

    std::unique_ptr<Demo> demo;
    try {
        demo = loadDemo(executablePath);
    } catch (const ContentError& error) {
        fatalError(error.what());
    } catch (const LoadingInterrupted&) {
        return closeRun(state);
    }
    // A clock that stands still, or never reaches the end, would show a frozen picture for ever.
    const std::vector<TimingFault> faults = timingFaults(demo->bpm, demo->beat_offset, demo->end_beat);
    if (!faults.empty()) fatalError("Cannot play the production: " + faults[0].message);

    const uint64_t totalObjects = demo->total_objects;
    auto stage = std::make_unique<Stage>(std::move(demo), StageSettings{state.display, state.audio});
    // The production lives until the process ends; its GL objects die with the context.
    Stage& shown = *stage.release();
    if (caughtInterruption()) return closeRun(state);
    closeLoadingScreen(totalObjects);
    if (caughtInterruption()) return closeRun(state);
    shown.warmUp();
    Music music = startMusic(*shown.production().music, *state.analysis);
    state.startTicks = SDL_GetTicks(); // right after the start, so beats and music stay in step
    SDL_AddEventWatch(watchForBackground, nullptr);
    drainGlErrors("flushing");
    runMainLoop(state, shown);

    SDL_DelEventWatch(watchForBackground, nullptr);
    music.reset(); // while the mixer is still open
    return closeRun(state);
}

} // namespace beatline
