#include "tools/FileStamps.h"

#include "content/SideFiles.h"

namespace beatline::tool {

FileStamp stampOf(const std::filesystem::path& path) {
    std::error_code error;
    FileStamp stamp;
    stamp.exists = std::filesystem::is_regular_file(path, error);
    if (!stamp.exists) return stamp;
    stamp.time = std::filesystem::last_write_time(path, error);
    stamp.size = std::filesystem::file_size(path, error);
    return stamp;
}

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
