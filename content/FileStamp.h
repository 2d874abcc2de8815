#pragma once

#include <cstdint>
#include <filesystem>

namespace beatline {

// What identifies one version of a file on disk: two reads that see the same stamp saw
// the same bytes, unless the file changed again within the file system's time step.
// `play --watch`, the editor and SideFileMemo compare these to notice edits made on disk.
struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    uint64_t inode = 0;
    int64_t modified_ns = 0; // last write
    int64_t changed_ns = 0;  // last change of content or entry, which no tool sets back

    int64_t lastChange() const { return modified_ns > changed_ns ? modified_ns : changed_ns; }
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const std::filesystem::path& path);
// Not existing when `path` is not a regular file.
FileStamp stampOf(const std::filesystem::path& path);

// Now, in nanoseconds on the clock the stamps' times count on.
int64_t systemNanoseconds();

} // namespace beatline
