/*
 * Turns a packed production file into a project folder. It takes one PLAYABLE argument and an -o
 * DIR option, and refuses any output path that exists and is not an empty folder. It reads the
 * demo, then writes its JSON document into the folder, handing toJson a SideFiles rooted there. If
 * any step after the folder is created throws, the folder goes back to absent or empty before the
 * error goes on.
 */
#include "tools/Arguments.h"
#include "tools/Commands.h"

#include "content/ContentError.h"
#include "content/Json.h"
#include "content/Log.h"
#include "content/WholeFile.h"

#include <filesystem>

namespace beatline::tool {

int unpack(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {"-o"}, {});
    // Exactly one positional argument and the -o option are both required.
    if (parsed.positional.size() != 1 || !parsed.option("-o"))
        throw UsageError{"unpack needs PLAYABLE and -o DIR"};
    const std::filesystem::path outputDir = *parsed.option("-o");

    // Never mix a production into a folder that holds someone's work.
    if (std::filesystem::exists(outputDir) &&
        (!std::filesystem::is_directory(outputDir) || !std::filesystem::is_empty(outputDir)))
        throw ContentError(outputDir.string() + " already exists and is not an empty folder");

    // The input is read before the folder is created, so an unreadable input leaves nothing on
    // disk.
    std::unique_ptr<Demo> demo = readDemoFile(parsed.positional[0]);
    // Whether the folder existed decides the cleanup: empty it again, or delete it.
    const bool existed = std::filesystem::exists(outputDir);
    std::filesystem::create_directories(outputDir);
    // A refused unpack leaves the folder as it found it: absent, or empty.
    try {
        const SideFiles files(outputDir);
        const std::string document = writeProjectDocument(demo->toJson(&files));
        writeWholeFile((outputDir / SideFiles::kProjectDocument).string(), document.data(), document.size());
    } catch (...) {
        // Cleanup errors are ignored so that the original exception is the one rethrown.
        std::error_code ignored;
        if (existed) {
            for (const auto& entry : std::filesystem::directory_iterator(outputDir, ignored))
                std::filesystem::remove_all(entry.path(), ignored);
        } else {
            std::filesystem::remove_all(outputDir, ignored);
        }
        throw;
    }
    logFormat(LogLevel::Info, "tool", "Unpacked %s: %llu objects -> %s", parsed.positional[0].c_str(),
              (unsigned long long)demo->objectCount(), outputDir.string().c_str());
    return 0;
}

} // namespace beatline::tool
