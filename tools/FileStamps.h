#pragma once

#include "content/FileStamp.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace beatline::tool {

using FileStamps = std::map<std::filesystem::path, FileStamp>;

// The stamps of `files`, and of PROJECT_DIR/project.json when `withDocument`.
FileStamps stampsOf(const std::filesystem::path& projectDir, const std::set<std::filesystem::path>& files,
                    bool withDocument);

// The names, relative to the project folder, of the files that differ from their stamps.
std::vector<std::string> changedFiles(const std::filesystem::path& projectDir, const FileStamps& stamps);

} // namespace beatline::tool
