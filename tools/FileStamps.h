#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace beatline::tool {

// What a file looked like when it was last read: `play --watch` and the editor compare
// these to notice edits made on disk.
struct FileStamp {
    bool exists = false;
    std::filesystem::file_time_type time;
    uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::filesystem::path& path);

using FileStamps = std::map<std::filesystem::path, FileStamp>;

// The stamps of `files`, and of PROJECT_DIR/project.json when `withDocument`.
FileStamps stampsOf(const std::filesystem::path& projectDir, const std::set<std::filesystem::path>& files,
                    bool withDocument);

// The names, relative to the project folder, of the files that differ from their stamps.
std::vector<std::string> changedFiles(const std::filesystem::path& projectDir, const FileStamps& stamps);

} // namespace beatline::tool
