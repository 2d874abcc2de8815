#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace beatline {

// Reads a whole text file (shader sources). A missing file prints a warning and
// gives the empty text, so a production still loads with one shader missing.
std::string readWholeFile(const std::string& path);

// Creates or truncates the file and writes the bytes; throws SystemError when it cannot.
void writeWholeFile(const std::string& path, const void* data, size_t length);

// Reads a whole file that must exist; throws ContentError("File not found: <path>"), or
// one naming the path when it is a folder.
std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);

} // namespace beatline
