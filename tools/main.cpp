#include "tools/Commands.h"

#include "content/ContentError.h"
#include "content/Log.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// No line end after the last line: logLine adds it.
constexpr const char* kUsage =
    "Usage:\n"
    "  beatline pack PROJECT_DIR -o OUTPUT [--player PLAYER]\n"
    "      Pack PROJECT_DIR/project.json and its side files into a playable executable.\n"
    "  beatline unpack PLAYABLE -o DIR\n"
    "      Write the production inside PLAYABLE (or a bare package) back as a project folder.\n"
    "  beatline inspect PLAYABLE_OR_PACKAGE [--json]\n"
    "      List the production's contents and timing.\n"
    "  beatline play INPUT [--windowed] [--size WxH] [--from BEAT] [--loop A:B] [--av-offset MS] [--watch]\n"
    "      Play a project folder (no packing needed) or a playable, from a beat, looping a range;\n"
    "      --av-offset delays the picture by the sound's output latency; --watch reloads edited files.\n"
    "  beatline capture INPUT -o OUT [--fps N] [--size WxH] [--from BEAT] [--to BEAT]\n"
    "      Render a project folder or playable offscreen, frame by frame, with its soundtrack:\n"
    "      OUT is a folder (PNG frames and soundtrack.wav) or a .mp4, .mkv or .webm file (needs ffmpeg).\n"
    "  beatline edit PROJECT_DIR [--port N] [--no-window]\n"
    "      Serve a timeline editor for PROJECT_DIR on 127.0.0.1 (the address to open is printed;\n"
    "      --port 0 picks a free port), with a preview window following it unless --no-window.\n"
    "  beatline check INPUT [--json]\n"
    "      Report faults of a project folder or playable: exit 0 clean, 1 with errors, 2 with warnings only.";

} // namespace

int main(int argc, char** argv) {
    using namespace beatline;
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        logLine(argc < 2 ? LogLevel::Failure : LogLevel::Info, "tool", kUsage);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "pack") return tool::pack(args);
        if (command == "unpack") return tool::unpack(args);
        if (command == "inspect") return tool::inspect(args);
        if (command == "check") return tool::check(args);
        if (command == "capture") return tool::capture(args);
        if (command == "play") return tool::play(args);
        if (command == "edit") return tool::edit(args);
        throw tool::UsageError{"unknown command \"" + command + "\""};
    } catch (const tool::UsageError& error) {
        logLine(LogLevel::Failure, "tool", "beatline: " + error.message + "\n" + kUsage);
        return 2;
    } catch (const ContentError& error) {
        logFormat(LogLevel::Failure, "tool", "beatline: %s", error.what());
        return 1;
    } catch (const std::exception& error) {
        logFormat(LogLevel::Failure, "tool", "beatline: %s", error.what());
        return 1;
    }
}
