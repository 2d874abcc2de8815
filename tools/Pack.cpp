#include "tools/Arguments.h"
#include "tools/Check.h"
#include "tools/Commands.h"
#include "tools/PackWeb.h"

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

// `input` (a project folder or a playable) read and checked; a production that cannot be
// read stops here, forced or not. Reading names in `files` the side files it took.
CheckedProduction readAndCheck(const std::string& input, const SideFiles* files) {
    CheckedProduction checked = checkInput(input, files);
    if (!checked.demo)
        for (const Finding& finding : checked.findings)
            if (finding.kind == FindingKind::Read) throw ContentError(finding.message);
    return checked;
}

// The package bytes a player carries of what `checked` read: what check calls an error is
// not packed unless `force`.
struct CheckedPackage {
    PackageOut package;
    uint64_t objects = 0;
};
CheckedPackage packageOf(const CheckedProduction& checked, bool force) {
    refuseErrors(checked.findings, force);
    CheckedPackage result;
    checked.demo->toBinary(result.package);
    result.objects = checked.demo->objectCount();
    return result;
}

// pack --web: a folder for a web server, or with --single-file one page.
int packWeb(const Arguments& parsed) {
    const std::string input = parsed.positional[0];
    const std::filesystem::path output = *parsed.option("-o");
    const std::filesystem::path playerDir =
        parsed.option("--player") ? std::filesystem::path(*parsed.option("--player")) : BEATLINE_WEB_PLAYER;
    const bool singleFile = parsed.flag("--single-file");
    if (singleFile && std::filesystem::is_directory(output))
        throw ContentError(output.string() +
                           " is a folder; pack --single-file -o needs the name of the page to write");
    if (std::filesystem::is_directory(input)) readProjectDocument(input); // says what is wrong with it
    std::optional<SideFiles> files;
    if (std::filesystem::is_directory(input)) files.emplace(input);
    const CheckedPackage checked =
        packageOf(readAndCheck(input, files ? &*files : nullptr), parsed.flag("--force"));
    const std::vector<uint8_t>& bytes = checked.package.bytes;
    if (singleFile) {
        writeSingleFilePage(output, playerDir, bytes);
    } else {
        writeWebFolder(output, playerDir, bytes);
    }
    logFormat(LogLevel::Info, "tool", "Packed %s for the browser: %llu objects, %zu package bytes -> %s",
              input.c_str(), (unsigned long long)checked.objects, bytes.size(), output.string().c_str());
    return 0;
}

} // namespace

int pack(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {"-o", "--player"}, {"--force", "--web", "--single-file"});
    if (parsed.positional.size() != 1 || !parsed.option("-o"))
        throw UsageError{"pack needs PROJECT_DIR and -o OUTPUT"};
    if (parsed.flag("--single-file") && !parsed.flag("--web"))
        throw UsageError("--single-file is a form of pack --web", "--single-file");
    if (parsed.flag("--web")) return packWeb(parsed);
    const std::string projectDir = parsed.positional[0];
    const std::filesystem::path output = *parsed.option("-o");
    const std::filesystem::path playerPath =
        parsed.option("--player") ? std::filesystem::path(*parsed.option("--player")) : defaultPlayerPath();

    if (std::filesystem::is_directory(playerPath))
        throw ContentError(playerPath.string() + " is a folder; --player needs the player executable");
    const SideFiles files(projectDir);
    if (!std::filesystem::is_directory(projectDir)) readProjectDocument(projectDir); // says what it is
    // Read first: the side files it takes are inputs that the output may not overwrite.
    const CheckedProduction read = readAndCheck(projectDir, &files);
    refuseOutput(output, playerPath, files);
    const CheckedPackage checked = packageOf(read, parsed.flag("--force"));
    const PackageOut& package = checked.package;

    std::vector<uint8_t> playable = readFileBytes(playerPath);
    if (readAppendedPackage(playerPath.string()))
        throw ContentError(playerPath.string() + " already holds a production; pack needs the bare player");
    appendPackage(playable, package.bytes);
    writeExecutable(output, playable);
    logFormat(LogLevel::Info, "tool", "Packed %s: %llu objects, %zu package bytes -> %s", projectDir.c_str(),
              (unsigned long long)checked.objects, package.bytes.size(), output.string().c_str());
    return 0;
}

} // namespace beatline::tool
