/*
 * Reads and writes whole files in one piece. readStream learns the size by opening at the end,
 * then reads every byte; the public readers differ only in how they fail: readWholeFile warns and
 * gives empty text, readFileBytes throws ContentError, and writeWholeFile throws SystemError.
 */
#include "content/WholeFile.h"

#include "content/ContentError.h"
#include "content/Log.h"
#include "content/SystemError.h"

#include <fstream>

namespace beatline {

namespace {

bool readStream(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    // A folder opens as a stream whose end lies at an absurd offset.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    // Opened with ate, so the position is the file's size; tellg gives -1 on failure.
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.resize(size_t(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // False also when fewer than size bytes arrived.
    return bool(in);
}

} // namespace

std::string readWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readStream(path, bytes)) {
        logFormat(LogLevel::Warning, "content",
                  "File %s not found! Returning empty string, with possibly bad outcomes...", path.c_str());
        return {};
    }
    return std::string(bytes.begin(), bytes.end());
}

void writeWholeFile(const std::string& path, const void* data, size_t length) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(length));
    out.close();
    // Checked after close, which flushes, so errors of the last buffered write are caught too.
    if (!out) throw SystemError("write", "Cannot write file: " + path);
}

std::vector<uint8_t> readFileBytes(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    if (!readStream(path, bytes)) {
        std::error_code error;
        // Asked again only to pick the message.
        if (std::filesystem::is_directory(path, error))
            throw ContentError("Cannot read " + path.string() + ": it is a folder, not a file");
        throw ContentError("File not found: " + path.string());
    }
    return bytes;
}

} // namespace beatline
