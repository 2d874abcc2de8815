#include "tools/Arguments.h"
#include "tools/Check.h"
#include "tools/Commands.h"

#include "app/PackageLocator.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "content/Log.h"
#include "content/PackageTrailer.h"
#include "content/WholeFile.h"

#include <cstdio>
#include <filesystem>

namespace beatline::tool {

namespace {

// What a production is appended to unless --player names another: the portable player
// (`make portable`: its libraries inside, any Linux with glibc 2.28 or newer), or, where
// that was not built, the system-linked player that ships next to this tool, which starts
// only where this system's libraries are, said in one line. Both are stripped: a playable
// need not carry tens of megabytes of debug information.
std::filesystem::path defaultPlayerPath() {
    const std::filesystem::path portable = BEATLINE_PORTABLE_PLAYER;
    if (std::filesystem::is_regular_file(portable)) return portable;
    const std::filesystem::path systemLinked =
        std::filesystem::path(ownExecutablePath()).parent_path() / "beatline-player-stripped";
    // A diagnostic, not a result: standard output keeps only what was packed.
    std::fprintf(stderr,
                 "The portable player %s is not built (make portable); packing onto %s, which starts "
                 "only on systems with this one's libraries\n",
                 portable.string().c_str(), systemLinked.string().c_str());
    return systemLinked;
}

// Writes next to the target first, so a failed pack never destroys an earlier output,
// and leaves nothing behind when it fails.
void writeExecutable(const std::filesystem::path& output, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path partial = output.string() + ".partial";
    try {
        writeWholeFile(partial.string(), bytes.data(), bytes.size());
        using std::filesystem::perms;
        std::filesystem::permissions(partial, perms::owner_all | perms::group_read | perms::group_exec |
                                                  perms::others_read | perms::others_exec);
        std::filesystem::rename(partial, output);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
}

// Both exist and are one file (links and ".." included).
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// The output may replace an earlier output, never anything the pack reads.
void refuseOutput(const std::filesystem::path& output, const std::filesystem::path& playerPath,
                  const SideFiles& files) {
    if (std::filesystem::is_directory(output))
        throw ContentError(output.string() + " is a folder; -o needs the name of the file to write");
    std::vector<std::filesystem::path> inputs = {files.root() / SideFiles::kProjectDocument, playerPath};
    inputs.insert(inputs.end(), files.pathsGiven().begin(), files.pathsGiven().end());
    for (const auto& input : inputs)
        if (samePath(output, input))
            throw ContentError("Refusing to write " + output.string() + ": it is " + input.string() +
                               ", an input of this pack");
}

} // namespace

int pack(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {"-o", "--player"}, {"--force"});
    if (parsed.positional.size() != 1 || !parsed.option("-o"))
        throw UsageError{"pack needs PROJECT_DIR and -o OUTPUT"};
    const std::string projectDir = parsed.positional[0];
    const std::filesystem::path output = *parsed.option("-o");
    const std::filesystem::path playerPath =
        parsed.option("--player") ? std::filesystem::path(*parsed.option("--player")) : defaultPlayerPath();

    if (std::filesystem::is_directory(playerPath))
        throw ContentError(playerPath.string() + " is a folder; --player needs the player executable");
    const SideFiles files(projectDir);
    if (!std::filesystem::is_directory(projectDir)) readProjectDocument(projectDir); // says what it is
    // What check calls an error is not packed unless forced; the checked production is what is packed.
    CheckedProduction checked = checkInput(projectDir, &files);
    if (!checked.demo) // a production that cannot be read cannot be forced either
        for (const Finding& finding : checked.findings)
            if (finding.kind == FindingKind::Read) throw ContentError(finding.message);
    refuseOutput(output, playerPath, files);
    refuseErrors(checked.findings, parsed.flag("--force"));
    const std::unique_ptr<Demo> demo = std::move(checked.demo);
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
