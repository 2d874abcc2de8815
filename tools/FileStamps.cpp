/*
 * Records a stamp for each file of interest and later reports which files no longer match, by
 * recomputing each stamp and comparing it with the saved one; stampsOf takes the snapshot and
 * changedFiles checks it.
 */
#include "tools/FileStamps.h"

#include "content/SideFiles.h"

namespace beatline::tool {

FileStamps stampsOf(const std::filesystem::path& projectDir, const std::set<std::filesystem::path>& files,
                    bool withDocument) {
    FileStamps stamps;
    if (withDocument) {
        const auto document = projectDir / SideFiles::kProjectDocument;
        stamps[document] = stampOf(document);
    }
    for (const auto& path : files)
        stamps[path] = stampOf(path);
    return stamps;
}

std::vector<std::string> changedFiles(const std::filesystem::path& projectDir, const FileStamps& stamps) {
    std::vector<std::string> changed;
    for (const auto& [path, stamp] : stamps)
        if (stampOf(path) != stamp) changed.push_back(path.lexically_relative(projectDir).generic_string());
    return changed;
}

} // namespace beatline::tool
