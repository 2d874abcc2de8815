/*
 * Plays a production in a window with sound, from either a project folder or a playable, and with
 * --watch reloads the project as its files change. play parses and checks the options, reads the
 * production, and refuses bad timing or a start past the end before it opens audio and then the
 * window. The show lambda puts a production on stage and restarts the music and the PlaybackClock
 * at a given beat; watch calls show again after an edit. ShowLoop drives the frames until it
 * returns, and the teardown then releases the stage before the window and the platform.
 */
#include "tools/Arguments.h"
#include "tools/Commands.h"
#include "tools/FileStamps.h"

#include "app/Interruption.h"
#include "app/PlaybackClock.h"
#include "app/ShowLoop.h"
#include "app/Stage.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "content/SystemError.h"
#include "platform/SdlPlatform.h"

#include <SDL_ttf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

namespace beatline::tool {

namespace {

// watch looks for edits at most twice a second, measured on the platform clock.
constexpr double kWatchIntervalMs = 500.0;

// Filled by parseOptions from the command line. Zero sizes and empty optionals mean the option was
// not given.
struct PlayOptions {
    bool windowed = false;
    int width = 0; // 0: the player's size for the desktop
    int height = 0;
    std::optional<float> from;
    std::optional<std::pair<float, float>> loop;
    int avOffsetMs = 0; // how much later the sound reaches the ears than the mixer hands it over
    bool watch = false;
};

// The whole text must parse as a finite float: "1.5" gives 1.5, while "1.5x", "", "inf" and "nan"
// are usage errors that name `option`.
float parseNumber(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw UsageError(option + " needs a number, not \"" + text + "\"", option);
    return value;
}

PlayOptions parseOptions(const Arguments& parsed) {
    PlayOptions options;
    options.windowed = parsed.flag("--windowed");
    options.watch = parsed.flag("--watch");
    if (const auto size = parsed.option("--size")) {
        char end = 0;
        // Exactly two conversions must succeed. "1920x1080" passes; "1920x1080p" also fills `end`
        // and returns 3, so it is refused, as is any side below 16 or above 8192.
        if (std::sscanf(size->c_str(), "%dx%d%c", &options.width, &options.height, &end) != 2 ||
            options.width < 16 || options.height < 16 || options.width > 8192 || options.height > 8192)
            throw UsageError("--size needs WIDTHxHEIGHT, each 16 to 8192", "--size");
    }
    if (const auto from = parsed.option("--from")) options.from = parseNumber("--from", *from);
    if (const auto loop = parsed.option("--loop")) {
        // The text is split at the first colon, so "8:16" loops beats 8 to 16, while "16:8" or
        // "8:8" fails the rule that B comes after A.
        const size_t colon = loop->find(':');
        if (colon == std::string::npos) throw UsageError("--loop needs A:B, two beats", "--loop");
        const float a = parseNumber("--loop", loop->substr(0, colon));
        const float b = parseNumber("--loop", loop->substr(colon + 1));
        if (!(b > a)) throw UsageError("--loop A:B needs B after A", "--loop");
        options.loop = std::pair{a, b};
    }
    if (const auto offset = parsed.option("--av-offset")) {
        const float ms = parseNumber("--av-offset", *offset);
        if (std::fabs(ms) > 10000.0f)
            throw UsageError("--av-offset is in milliseconds, at most 10000", "--av-offset");
        // The value is rounded to whole milliseconds within ±10000, so 12.6 becomes 13.
        options.avOffsetMs = int(std::lround(ms));
    }
    return options;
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
    // Only a folder has side files whose stamps can be watched.
    if (options.watch && !isProject) throw UsageError("--watch needs a project folder", "--watch");

    // SDL2_ttf is started before the production is read, as inspect does, because reading opens
    // the production's fonts.
    TTF_Init();
    std::optional<SideFiles> files;
    std::unique_ptr<Demo> first;
    if (isProject) {
        files.emplace(input);
        first = readProject(input, *files);
    } else {
        first = readDemoFile(input);
    }
    // Only the first fault is reported, and the command stops before any audio or window opens.
    const std::vector<TimingFault> faults = timingFaults(first->bpm, first->beat_offset, first->end_beat);
    if (!faults.empty()) throw ContentError("Cannot play the production: " + faults[0].message);
    // A start past the end is refused only without --loop, since a loop sets its own range.
    if (options.from && !options.loop && isPastEnd(*options.from, first->end_beat)) {
        char text[160];
        std::snprintf(text, sizeof(text), "--from %g is past the production's end beat %g: nothing to play",
                      double(*options.from), double(first->end_beat));
        throw UsageError{text};
    }

    catchInterruptions();
    std::unique_ptr<SdlPlatform> platform = SdlPlatform::start(SdlPlatform::Options{});
    // If audio cannot open, the command ends with status 1 and never opens a window.
    if (!platform->openAudio()) return 1;
    AudioOutput& audio = *platform->audio();

    // The player's window: desktop-wide and borderless, unless asked for a window; as wide
    // as a usual window where the desktop's width is unknown.
    int desktopWidth = 1280;
    try {
        desktopWidth = platform->desktopWidth();
    } catch (const SystemError&) {
    }
    const WindowSize playerSize = windowSizeFor(desktopWidth);
    // An explicit --size wins. Otherwise --windowed gives 1280x720, and the borderless default
    // takes the size windowSizeFor derives from the desktop width.
    const int width = options.width ? options.width : options.windowed ? 1280 : playerSize.width;
    const int height = options.height ? options.height : options.windowed ? 720 : playerSize.height;
    std::unique_ptr<Window> window;
    try {
        window = platform->openWindow(WindowRequest{.title = "beatline play",
                                                    .width = width,
                                                    .height = height,
                                                    .borderless = !options.windowed,
                                                    .centered = true,
                                                    .vsync = true});
    } catch (const SystemError& error) {
        // The failing call is kept, and the message adds what was being attempted.
        throw SystemError(error.call(), std::string("Cannot create the window: ") + error.what());
    }
    const StageSettings settings{DisplaySize{width, height, width, height}, audio.format(), shadowSize};

    // The same analysis is handed to startMusic and to every render call.
    auto analysis = std::make_unique<SoundAnalysis>();
    std::unique_ptr<Stage> stage;
    // The clock starts with the first production's timing; show resets it to whatever production
    // ends up on stage.
    PlaybackClock clock(first->bpm, first->beat_offset);
    clock.setAvOffsetMs(options.avOffsetMs);
    if (options.loop) clock.setLoop(BeatLoop{options.loop->first, options.loop->second});
    // Shows `demo` from `beat`: a new stage the first time, a reload afterwards, which
    // keeps the last good version of whatever in `demo` does not compile, decode or parse.
    const auto show = [&](std::unique_ptr<Demo> demo, float beat) {
        // All sound stops first, so the old music and samples do not keep playing across a reload.
        audio.stopAll();
        if (stage)
            stage->reload(std::move(demo));
        else
            stage = std::make_unique<Stage>(std::move(demo), settings);
        printCompileFailures(*stage);
        stage->warmUp();
        // Timing and music are taken from what the stage now shows, not directly from `demo`.
        const Demo& shown = stage->production();
        clock.setTiming(shown.bpm, shown.beat_offset, platform->nowMs());
        // The music starts at the second that `beat` maps to; then the clock is moved to `beat`
        // and set playing.
        audio.startMusic(*shown.music, *analysis, clock.musicSeconds(beat));
        clock.seek(beat, platform->nowMs());
        clock.play(platform->nowMs());
    };

    // Without --from, playing starts at the loop's first beat, or else at beat -beat_offset: an
    // offset of 2 starts at beat -2.
    const float startBeat = options.from.value_or(options.loop ? options.loop->first : -first->beat_offset);
    show(std::move(first), startBeat);

    FileStamps stamps;
    // The project and each side file the read took are stamped, and only these are compared later.
    if (options.watch) stamps = stampsOf(input, files->pathsGiven(), true);
    double lastWatch = platform->nowMs();
    // Edited files show from the beat they were noticed at.
    const auto watch = [&](float beat) {
        if (!options.watch || platform->nowMs() - lastWatch < kWatchIntervalMs) return;
        lastWatch = platform->nowMs();
        // Nothing is reread while no watched file has changed.
        if (changedFiles(input, stamps).empty()) return;
        // A project that does not read keeps the one showing; compile errors print and play on.
        try {
            // A fresh SideFiles picks up files the edit added or dropped. `files` and `stamps`
            // change only once the new project has been read.
            SideFiles reread(input);
            std::unique_ptr<Demo> demo = readProject(input, reread);
            logFormat(LogLevel::Info, "tool", "Reloaded %s at beat %g", input.c_str(), double(beat));
            files.emplace(reread);
            stamps = stampsOf(input, files->pathsGiven(), true);
            show(std::move(demo), beat);
        } catch (const ContentError& error) {
            logFormat(LogLevel::Error, "tool", "Not reloaded: %s", error.what());
            // Restamping after a failure keeps the same broken edit from being retried every half
            // second; the next change to a file triggers a reread again.
            stamps = stampsOf(input, files->pathsGiven(), true);
        }
    };
    // The end beat given here is the first production's. beforeDraw updates it before each frame,
    // because a reload may change it.
    ShowLoop loop(*platform, clock, stage->production().end_beat,
                  ShowLoop::Hooks{.draw =
                                      [&](float beat) {
                                          stage->render(beat, *analysis, FrameTarget{nullptr, window.get()});
                                      },
                                  .seekMusic = [&](double seconds) { audio.seekMusic(seconds); },
                                  .beforeDraw =
                                      [&](float beat) {
                                          watch(beat);
                                          loop.setEndBeat(stage->production().end_beat);
                                      }});
    loop.run();

    // Sound stops before the stage is released.
    audio.stopAll();
    stage.reset(); // its sounds and GL objects, while the mixer and the context are still there
    window.reset();
    platform.reset();
    return interruptionExitStatus();
}

} // namespace beatline::tool
