#include "tools/Arguments.h"
#include "tools/Commands.h"
#include "tools/FileStamps.h"

#include "app/BeatClock.h"
#include "app/Interruption.h"
#include "app/Player.h"
#include "app/Stage.h"
#include "audio/Music.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "render/HiddenGlContext.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

namespace beatline::tool {

namespace {

constexpr Uint32 kWatchIntervalMs = 500;

struct PlayOptions {
    bool windowed = false;
    int width = 0; // 0: the player's size for the desktop
    int height = 0;
    std::optional<float> from;
    std::optional<std::pair<float, float>> loop;
    int avOffsetMs = 0; // how much later the sound reaches the ears than the mixer hands it over
    bool watch = false;
};

float parseNumber(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw UsageError{option + " needs a number, not \"" + text + "\""};
    return value;
}

PlayOptions parseOptions(const Arguments& parsed) {
    PlayOptions options;
    options.windowed = parsed.flag("--windowed");
    options.watch = parsed.flag("--watch");
    if (const auto size = parsed.option("--size")) {
        char end = 0;
        if (std::sscanf(size->c_str(), "%dx%d%c", &options.width, &options.height, &end) != 2 ||
            options.width < 16 || options.height < 16 || options.width > 8192 || options.height > 8192)
            throw UsageError{"--size needs WIDTHxHEIGHT, each 16 to 8192"};
    }
    if (const auto from = parsed.option("--from")) options.from = parseNumber("--from", *from);
    if (const auto loop = parsed.option("--loop")) {
        const size_t colon = loop->find(':');
        if (colon == std::string::npos) throw UsageError{"--loop needs A:B, two beats"};
        const float a = parseNumber("--loop", loop->substr(0, colon));
        const float b = parseNumber("--loop", loop->substr(colon + 1));
        if (!(b > a)) throw UsageError{"--loop A:B needs B after A"};
        options.loop = std::pair{a, b};
    }
    if (const auto offset = parsed.option("--av-offset")) {
        const float ms = parseNumber("--av-offset", *offset);
        if (std::fabs(ms) > 10000.0f) throw UsageError{"--av-offset is in milliseconds, at most 10000"};
        options.avOffsetMs = int(std::lround(ms));
    }
    return options;
}

// Where the music is, in seconds from its start, for a beat.
double secondsAtBeat(const Demo& demo, float beat) {
    return (double(beat) + demo.beat_offset) * 60.0 / double(demo.bpm);
}

} // namespace

int play(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(
        args, {"--size", "--from", "--loop", "--av-offset", "--shadow-size"}, {"--windowed", "--watch"});
    if (parsed.positional.size() != 1) throw UsageError{"play needs one INPUT"};
    const PlayOptions options = parseOptions(parsed);
    const int32_t shadowSize = parseShadowSize(parsed);
    const std::string input = parsed.positional[0];
    const bool isProject = std::filesystem::is_directory(input);
    if (options.watch && !isProject) throw UsageError{"--watch needs a project folder"};

    TTF_Init();
    std::optional<SideFiles> files;
    std::unique_ptr<Demo> first;
    if (isProject) {
        files.emplace(input);
        first = readProject(input, *files);
    } else {
        first = readDemoFile(input);
    }
    const std::vector<TimingFault> faults = timingFaults(first->bpm, first->beat_offset, first->end_beat);
    if (!faults.empty()) throw ContentError("Cannot play the production: " + faults[0].message);
    if (options.from && !options.loop && isPastEnd(*options.from, first->end_beat)) {
        char text[160];
        std::snprintf(text, sizeof(text), "--from %g is past the production's end beat %g: nothing to play",
                      double(*options.from), double(first->end_beat));
        throw UsageError{text};
    }

    catchInterruptions();
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw ContentError(std::string("Cannot start SDL: ") + SDL_GetError());
    AudioFormat audioFormat;
    if (!openAudioOutput(audioFormat)) return 1;

    // The player's window: desktop-wide and borderless, unless asked for a window.
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    const WindowSize playerSize = windowSizeFor(desktop.w > 0 ? desktop.w : 1280);
    const int width = options.width ? options.width : options.windowed ? 1280 : playerSize.width;
    const int height = options.height ? options.height : options.windowed ? 720 : playerSize.height;
    setPlayerGlAttributes();
    SDL_Window* window =
        SDL_CreateWindow("beatline play", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                         SDL_WINDOW_OPENGL | (options.windowed ? 0 : SDL_WINDOW_BORDERLESS));
    if (!window) throw ContentError(std::string("Cannot create the window: ") + SDL_GetError());
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) throw ContentError(std::string("Cannot create the OpenGL context: ") + SDL_GetError());
    const std::string glError = loadGlFunctions();
    if (!glError.empty()) throw ContentError("Cannot load the OpenGL functions: " + glError);
    SDL_GL_SetSwapInterval(1);
    const StageSettings settings{DisplaySize{width, height, width, height}, audioFormat, shadowSize};

    auto analysis = std::make_unique<SoundAnalysis>();
    std::unique_ptr<Stage> stage;
    Music music;
    // Shows `demo` from `beat`: a new stage the first time, a reload afterwards, which
    // keeps the last good version of whatever in `demo` does not compile, decode or parse.
    const auto show = [&](std::unique_ptr<Demo> demo, float beat) {
        music.reset();
        Mix_HaltChannel(-1);
        if (stage)
            stage->reload(std::move(demo));
        else
            stage = std::make_unique<Stage>(std::move(demo), settings);
        printCompileFailures(*stage);
        stage->warmUp();
        music = startMusic(*stage->production().music, *analysis);
        const double seconds = secondsAtBeat(stage->production(), beat);
        if (music.decoded() && seconds > 0.0) Mix_SetMusicPosition(seconds);
        return seconds;
    };

    const float startBeat = options.from.value_or(options.loop ? options.loop->first : -first->beat_offset);
    // The music's position at the clock's start, and the clock's start in SDL ticks.
    double clockSeconds = show(std::move(first), startBeat);
    Uint32 clockTicks = SDL_GetTicks();
    const auto beatNow = [&] {
        const Demo& shown = stage->production();
        const double elapsedMs = clockSeconds * 1000.0 + double(ticksSince(clockTicks, SDL_GetTicks())) -
                                 double(options.avOffsetMs);
        return float(elapsedMs * double(shown.bpm) / 60000.0 - double(shown.beat_offset));
    };
    const auto seek = [&](float beat) {
        clockSeconds = secondsAtBeat(stage->production(), beat);
        if (music.decoded()) {
            Mix_RewindMusic();
            Mix_SetMusicPosition(std::max(0.0, clockSeconds));
        }
        clockTicks = SDL_GetTicks();
    };

    // The files the project reads, to notice edits.
    FileStamps stamps;
    if (options.watch) stamps = stampsOf(input, files->pathsGiven(), true);
    Uint32 lastWatch = SDL_GetTicks();

    bool quit = false;
    while (!quit && !caughtInterruption()) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) quit = true;
            if (event.type == SDL_KEYUP && event.key.keysym.sym == SDLK_ESCAPE) quit = true;
        }
        float beat = beatNow();
        if (options.loop && beat >= options.loop->second) {
            seek(options.loop->first);
            beat = beatNow();
        } else if (!options.loop && isPastEnd(beat, stage->production().end_beat)) {
            quit = true;
        }
        if (options.watch && ticksSince(lastWatch, SDL_GetTicks()) >= kWatchIntervalMs) {
            lastWatch = SDL_GetTicks();
            if (!changedFiles(input, stamps).empty()) {
                // A project that does not read keeps the one showing; compile errors print and play on.
                try {
                    SideFiles reread(input);
                    std::unique_ptr<Demo> demo = readProject(input, reread);
                    logFormat(LogLevel::Info, "tool", "Reloaded %s at beat %g", input.c_str(), double(beat));
                    files.emplace(reread);
                    stamps = stampsOf(input, files->pathsGiven(), true);
                    clockSeconds = show(std::move(demo), beat);
                    clockTicks = SDL_GetTicks();
                } catch (const ContentError& error) {
                    logFormat(LogLevel::Error, "tool", "Not reloaded: %s", error.what());
                    stamps = stampsOf(input, files->pathsGiven(), true);
                }
            }
        }
        stage->render(beat, *analysis, FrameTarget{nullptr, window});
    }

    music.reset();
    Mix_HaltChannel(-1);
    stage.reset(); // its sounds and GL objects, while the mixer and the context are still there
    Mix_CloseAudio();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return interruptionExitStatus();
}

} // namespace beatline::tool
