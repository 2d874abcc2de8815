/*
 * Entry point of the beatline command-line tool: it looks the first argument up in a table of
 * subcommands, each pairing a name, its usage text and the function that runs it, and passes that
 * function the remaining arguments. Help and --version are answered before any lookup; --verbose
 * is removed wherever it stands and turns on detailed logging, and --help after the command prints
 * that command's usage alone. The exit status is 0 for help and version, 2 for a missing or
 * unknown command or a UsageError, 1 for any other std::exception, and otherwise whatever the
 * command returns.
 */
#include "tools/Commands.h"

#include "content/ContentError.h"
#include "content/Log.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace beatline;

// One subcommand: usage is appended to the full usage text and printed alone for COMMAND --help;
// run receives the arguments after the name with --verbose removed, and its return value becomes
// the exit status.
struct Command {
    const char* name;
    const char* usage; // its lines of the usage text, without a line end after the last
    int (*run)(const std::vector<std::string>& args);
};

// Lookup is by exact name and the first match wins; the order here is the order of the usage text.
const Command kCommands[] = {
    {"new",
     "  beatline new DIR [--template 2d|3d] [--music FILE]\n"
     "      Write a small project to start from into DIR (a new or empty folder): effects that follow\n"
     "      the beat and the music, a post effect, a text, a sample, music; 3d adds an animated model;\n"
     "      --music takes FILE as the music, with the tempo and beat offset found in it.",
     tool::newProject},
    {"check",
     "  beatline check INPUT [--json] [--web]\n"
     "      Report faults of a project folder or playable: exit 0 clean, 1 with errors, 2 with warnings "
     "only;\n"
     "      --web also reports the shaders a browser's WebGL2 would refuse.",
     tool::check},
    {"play",
     "  beatline play INPUT [--windowed] [--size WxH] [--from BEAT] [--loop A:B] [--av-offset MS] [--watch]\n"
     "                [--shadow-size N]\n"
     "      Play a project folder (no packing needed) or a playable, from a beat, looping a range;\n"
     "      --av-offset delays the picture by the sound's output latency; --watch reloads edited files;\n"
     "      --shadow-size N (a power of two, 256 and up) draws shadows at less than full quality, faster.",
     tool::play},
    {"capture",
     "  beatline capture INPUT -o OUT [--fps N] [--size WxH] [--from BEAT] [--to BEAT]\n"
     "                [--shadow-size N]\n"
     "      Render a project folder or playable offscreen, frame by frame, with its soundtrack:\n"
     "      OUT is a folder (PNG frames and soundtrack.wav) or a .mp4, .mkv or .webm file (needs ffmpeg);\n"
     "      --shadow-size N as for play.",
     tool::capture},
    {"edit",
     "  beatline edit PROJECT_DIR [--port N] [--no-window]\n"
     "      Serve a timeline editor for PROJECT_DIR on 127.0.0.1 (the address to open is printed;\n"
     "      --port 0 picks a free port), with a preview window following it unless --no-window.",
     tool::edit},
    {"pack",
     "  beatline pack PROJECT_DIR -o OUTPUT [--player PLAYER] [--force]\n"
     "  beatline pack INPUT --web -o DIR [--single-file] [--player WEB_PLAYER_DIR] [--force]\n"
     "      Pack PROJECT_DIR/project.json and its side files into a playable executable. It checks\n"
     "      first, as check does, and refuses while check finds errors (printed, with their count);\n"
     "      --force packs anyway. Warnings never stop it. The playable is the portable Linux\n"
     "      player (make portable) unless --player names another.\n"
     "      --web writes a folder that plays in a browser with WebGL2 when served over HTTP\n"
     "      (index.html, the player's .js and .wasm, the package as production.beatline) from a\n"
     "      project folder or a playable, with the web player of make web unless --player names its\n"
     "      folder; --single-file writes DIR as one .html page with everything inside, which plays\n"
     "      from a file as well. beatline check --web lists the shaders a browser would refuse.",
     tool::pack},
    {"serve",
     "  beatline serve DIR [--port N]\n"
     "      Serve DIR (what pack --web wrote) on 127.0.0.1, port 8080 unless --port says (0: any\n"
     "      free port), and print the address to open; Ctrl-C stops.",
     tool::serve},
    {"unpack",
     "  beatline unpack PLAYABLE -o DIR\n"
     "      Write the production inside PLAYABLE (or a bare package) back as a project folder.",
     tool::unpack},
    {"inspect",
     "  beatline inspect PLAYABLE_OR_PACKAGE [--json]\n"
     "      List the production's contents and timing.",
     tool::inspect},
    {"tempo",
     "  beatline tempo MUSIC [--json]\n"
     "      Find the tempo (bpm) of a music file and its beat offset (the first beat, in beats as\n"
     "      \"beat_offset\" counts them), with a confidence from 0 to 1.",
     tool::tempo},
    {"schema",
     "  beatline schema\n"
     "      Print the JSON Schema of project.json, for editors that validate and complete it.",
     tool::schema},
};

// Every command's usage in table order, followed by the global forms (--version, --help,
// --verbose), which belong to no table entry.
std::string usage() {
    std::string text = "Usage:";
    for (const Command& command : kCommands)
        text += std::string("\n") + command.usage;
    text += "\n  beatline --version\n  beatline [COMMAND] --help"
            "\n  beatline COMMAND ... --verbose\n"
            "      Also print what the player prints as it loads: each file read, models' parts, the GLSL\n"
            "      compiler's raw log (by default a compile error shows once, as FILE:LINE: MESSAGE).";
    return text;
}

// SDL looks for a Wayland compositor before X11, and libwayland prints "XDG_RUNTIME_DIR is
// invalid or not set" when there is none to find; with no Wayland display named, go
// straight to X11 (with no display at all, X11's failure is the one worth reporting).
// SDL_VIDEODRIVER set by the user still wins.
void preferX11WithoutWayland() {
    // The hint is set only when WAYLAND_DISPLAY is unset; when it is set, SDL keeps its own order.
    if (!std::getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
}

bool isHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    // No arguments at all is a usage fault: the usage is logged at failure level and the exit
    // status is 2.
    if (all.empty()) {
        logLine(LogLevel::Failure, "tool", usage());
        return 2;
    }
    // Here --help or -h counts only as the first argument; after a command name it is handled for
    // that command alone.
    if (isHelp(all[0])) {
        logLine(LogLevel::Info, "tool", usage());
        return 0;
    }
    if (all[0] == "--version") {
        logLine(LogLevel::Info, "tool", "beatline " BEATLINE_VERSION);
        return 0;
    }
    // Any option written before a command, other than those handled above, ends up here and is
    // reported as an unknown command.
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const Command& c) { return all[0] == c.name; });
    if (command == std::end(kCommands)) {
        logLine(LogLevel::Failure, "tool",
                "beatline: unknown command \"" + all[0] + "\"; see 'beatline --help'");
        return 2;
    }
    std::vector<std::string> args(all.begin() + 1, all.end());
    // std::remove gathers every other argument at the front and returns where the --verbose copies
    // begin, so one pass both detects the flag, given any number of times and anywhere, and strips
    // it before the command sees its arguments.
    const auto verbose = std::remove(args.begin(), args.end(), "--verbose");
    showLogDetails(verbose != args.end());
    args.erase(verbose, args.end());
    // --help anywhere among the command's arguments wins over running it, e.g. beatline play DIR
    // --help prints play's usage and exits 0 without playing.
    if (std::any_of(args.begin(), args.end(), isHelp)) {
        logLine(LogLevel::Info, "tool", std::string("Usage:\n") + command->usage);
        return 0;
    }
    // The hint is set only once a command is about to run, so help, version and unknown commands
    // leave SDL untouched.
    preferX11WithoutWayland();
    try {
        return command->run(args);
    } catch (const tool::UsageError& error) {
        logLine(LogLevel::Failure, "tool",
                std::string("beatline ") + command->name + ": " + error.what() + "; see 'beatline " +
                    command->name + " --help'");
        return 2;
    } catch (const std::exception& error) {
        logFormat(LogLevel::Failure, "tool", "beatline: %s", error.what());
        return 1;
    }
}
