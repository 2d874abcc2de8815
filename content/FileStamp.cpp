/*
 * Takes a file's stamp from the file system and reads the current time on the clock those stamps
 * use. On POSIX systems the stamp comes from stat, including inode and change time; on Windows it
 * comes from std::filesystem. A path that is not a regular file, or whose query fails, gives the
 * default stamp with exists false.
 */
#include "content/FileStamp.h"

#include <sys/stat.h>

#include <chrono>

namespace beatline {

namespace {

#ifdef _WIN32
FileStamp stampFromFileSystem(const std::filesystem::path& path) {
    std::error_code error;
    FileStamp stamp;
    // Each failed query returns the stamp still marked as not existing.
    if (!std::filesystem::is_regular_file(path, error)) return stamp;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return stamp;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return stamp;
    stamp.exists = true;
    stamp.size = uint64_t(size);
    const auto since = written.time_since_epoch(); // the file clock's, as systemNanoseconds counts there
    stamp.modified_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // This branch has no inode or change time, so inode stays 0 and the change time repeats the
    // write time.
    stamp.changed_ns = stamp.modified_ns;
    return stamp;
}
#else
int64_t nanoseconds(const timespec& time) {
    // Combines seconds and nanoseconds: tv_sec 2 with tv_nsec 5 gives 2000000005.
    return int64_t(time.tv_sec) * 1'000'000'000 + int64_t(time.tv_nsec);
}
#endif

} // namespace

FileStamp stampOf(const std::filesystem::path& path) {
#ifdef _WIN32
    return stampFromFileSystem(path);
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    return {true, uint64_t(status.st_size), uint64_t(status.st_ino), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
#endif
}

int64_t systemNanoseconds() {
#ifdef _WIN32
    // On Windows the stamps count on the file clock, so the current time is read there too,
    // keeping lastChange comparable with systemNanoseconds.
    const auto since = std::filesystem::file_time_type::clock::now().time_since_epoch();
#else
    const auto since = std::chrono::system_clock::now().time_since_epoch();
#endif
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
}

} // namespace beatline
