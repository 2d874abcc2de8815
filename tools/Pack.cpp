#include "tools/Arguments.h"
#include "tools/Commands.h"

#include "app/PackageLocator.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "content/PackageTrailer.h"
#include "content/WholeFile.h"

#include <filesystem>

namespace beatline::tool {

namespace {

// The player executable that ships next to this tool.
std::filesystem::path defaultPlayerPath() {
    return std::filesystem::path(ownExecutablePath()).parent_path() / "beatline-player";
}

// Writes next to the target first, so a failed pack never destroys an earlier output.
void writeExecutable(const std::filesystem::path& output, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path partial = output.string() + ".partial";
    writeWholeFile(partial.string(), bytes.data(), bytes.size());
    using std::filesystem::perms;
    std::filesystem::permissions(partial, perms::owner_all | perms::group_read | perms::group_exec |
                                              perms::others_read | perms::others_exec);
    std::filesystem::rename(partial, output);
}

} // namespace

int pack(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {"-o", "--player"}, {});
    if (parsed.positional.size() != 1 || !parsed.option("-o"))
        throw UsageError{"pack needs PROJECT_DIR and -o OUTPUT"};
    const std::string projectDir = parsed.positional[0];
    const std::filesystem::path output = *parsed.option("-o");
    const std::filesystem::path playerPath = parsed.option("--player").value_or(defaultPlayerPath().string());

    std::unique_ptr<Demo> demo = readProject(projectDir);
    PackageOut package;
    demo->toBinary(package);

    std::vector<uint8_t> playable = readFileBytes(playerPath);
    if (readAppendedPackage(playerPath.string()))
        throw ContentError(playerPath.string() + " already holds a production; pack needs the bare player");
    appendPackage(playable, package.bytes);
    writeExecutable(output, playable);
    logFormat(LogLevel::Info, "tool", "Packed %s: %llu objects, %zu package bytes -> %s", projectDir.c_str(),
              (unsigned long long)demo->objectCount(), package.bytes.size(), output.string().c_str());
    return 0;
}

} // namespace beatline::tool
