#include "tools/Commands.h"

#include "content/ContentError.h"
#include "content/Json.h"
#include "content/MappedFile.h"
#include "content/PackageTrailer.h"
#include "content/WholeFile.h"

#include <filesystem>

namespace beatline::tool {

std::unique_ptr<Demo> readDemoFile(const std::string& path) {
    const MappedFile file(path);
    // A bare package has no trailer.
    const PackageSpan package =
        findAppendedPackage(file.data(), file.size()).value_or(PackageSpan{0, file.size()});
    PackageIn in(file, package.offset, package.size);
    auto demo = std::make_unique<Demo>(in, LoadingProgress());
    if (in.remaining() != 0)
        throw ContentError("Damaged package: " + std::to_string(in.remaining()) +
                           " unexpected bytes after the end of the production");
    return demo;
}

std::unique_ptr<Demo> readProject(const std::string& projectDir) {
    const std::filesystem::path document = std::filesystem::path(projectDir) / "project.json";
    if (!std::filesystem::is_regular_file(document)) throw ContentError("No project.json in " + projectDir);
    return std::make_unique<Demo>(readJsonFile(document), SideFiles(projectDir), LoadingProgress());
}

} // namespace beatline::tool
