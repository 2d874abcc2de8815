/*
 * Saves a file so that it is replaced whole or not at all. The text goes to a hidden mkstemp file
 * beside the target and is flushed. The current file gets a second name under "<path>.bak.new",
 * which is then renamed to the backup. Finally the temporary file is renamed over the target and
 * the folder is flushed. removeSaveLeftovers deletes the two kinds of names a killed save can
 * leave.
 */
#include "tools/editor/AtomicSave.h"

#include "content/SystemError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace beatline::tool {

namespace {

std::string reason() {
    return std::strerror(errno);
}

// Makes a rename or link inside `folder` survive a power cut.
void flushFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::vector<std::string> removeSaveLeftovers(const std::filesystem::path& path) {
    // A bare file name means the current folder.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string temporaryPrefix = "." + path.filename().string() + ".";
    const std::string backupNew = backupPathOf(path).filename().string() + ".new";
    std::vector<std::string> removed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // mkstemp replaces six X's, so "project.json" leaves names of 20 characters:
        // ".project.json." plus six.
        const bool temporary = name.size() == temporaryPrefix.size() + 6 && name.starts_with(temporaryPrefix);
        // Only regular files are removed. Failures are ignored, and those names are left out of
        // the result.
        if ((!temporary && name != backupNew) || !entry.is_regular_file(error)) continue;
        if (std::filesystem::remove(entry.path(), error)) removed.push_back(name);
    }
    return removed;
}

std::filesystem::path backupPathOf(const std::filesystem::path& path) {
    return path.string() + ".bak";
}

void saveAtomically(const std::filesystem::path& path, std::string_view text,
                    const std::function<void()>& afterTemporary) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // The temporary file sits in the target's own folder, so the final rename never crosses file
    // systems.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw SystemError("mkstemp", "Cannot save " + path.string() + ": " + reason());
    // The message is built before unlink can change errno, so the reason reported is the failing
    // call's.
    const auto fail = [&](const char* call, const std::string& what) {
        const std::string message = "Cannot save " + path.string() + ": " + what + ": " + reason();
        ::unlink(temporary.c_str());
        throw SystemError(call, message);
    };
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as a failure, so the loop cannot spin forever.
        if (n <= 0) {
            ::close(fd);
            fail("write", "writing");
        }
        written += size_t(n);
    }
    // mkstemp makes the file private; a project file is as readable as the others.
    ::fchmod(fd, 0644);
    if (::fsync(fd) != 0) {
        ::close(fd);
        fail("fsync", "flushing");
    }
    // close can report an error that write did not, so it is checked too.
    if (::close(fd) != 0) fail("close", "closing");
    if (afterTemporary) afterTemporary();

    // The backup is a second name for the current file, so no moment lacks either.
    const std::filesystem::path backup = backupPathOf(path);
    std::error_code exists;
    if (std::filesystem::is_regular_file(path, exists)) {
        // The old backup stays in place until the rename replaces it in one step.
        const std::string fresh = backup.string() + ".new";
        ::unlink(fresh.c_str());
        // A hard link gives the current file a second name without copying it. A copy is made only
        // when linking fails.
        if (::link(path.c_str(), fresh.c_str()) != 0) {
            std::error_code copied;
            std::filesystem::copy_file(path, fresh, std::filesystem::copy_options::overwrite_existing,
                                       copied);
            if (copied) fail("copy_file", "keeping the previous version");
        }
        if (::rename(fresh.c_str(), backup.c_str()) != 0) fail("rename", "keeping the previous version");
    }
    // Every earlier failure throws before this point, so the target changes only here.
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("rename", "renaming the new version into place");
    flushFolder(folder);
}

} // namespace beatline::tool
