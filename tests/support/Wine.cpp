/*
 * Runs the cross-built Windows player under Wine for tests. It reports why such runs cannot
 * happen, and builds one Wine prefix per build folder under a file lock. It also prefixes commands
 * with the environment that points Wine at that prefix. underWine only names the prefix;
 * prepareWinePrefix is what creates it.
 */
#include "tests/support/Wine.h"

#include "tests/support/Process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace beatline::test {

namespace {

// The lock, partial copy and log files sit beside this folder, named by adding a suffix to its
// path.
const std::filesystem::path kPrefix = std::filesystem::path(BEATLINE_BINARY_DIR) / "wineprefix";

// No Mono or Gecko installer dialogs, no debug channels, and no warning about the
// missing 32-bit Wine.
std::vector<std::string> wineEnvironment(const std::filesystem::path& prefix) {
    return {"env", "WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
  public:
    // O_CREAT lets the first caller make the lock file; if open fails, fd_ stays negative and the
    // holder goes on without a lock.
    explicit FileLock(const std::filesystem::path& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        // Closing the descriptor drops the flock, letting the next waiting test in.
        if (fd_ >= 0) close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

} // namespace

std::filesystem::path windowsPlayer() {
    return BEATLINE_WINDOWS_PLAYER;
}

std::string wineUnavailableReason() {
    if (!std::filesystem::exists(windowsPlayer()))
        return windowsPlayer().string() + " is not built (make windows)";
    // command -v exits non-zero when wine is not on the PATH; an empty result means both checks
    // passed.
    if (run({"sh", "-c", "command -v wine"}) != 0) return "wine is not installed (scripts/install-deps.sh)";
    return {};
}

::testing::AssertionResult prepareWinePrefix() {
    // Held for the whole function, so concurrent tests wait here until the first has finished
    // creating and renaming the prefix.
    const FileLock lock(kPrefix.string() + ".lock");
    if (std::filesystem::exists(kPrefix / "system.reg")) return ::testing::AssertionSuccess();
    // Made beside and renamed when whole, so that a run cut short leaves no half prefix.
    const std::filesystem::path partial = kPrefix.string() + ".partial";
    std::filesystem::remove_all(partial);
    std::vector<std::string> boot = wineEnvironment(partial);
    boot.insert(boot.end(), {"wine", "wineboot", "--init"});
    std::vector<std::string> settle = wineEnvironment(partial);
    settle.insert(settle.end(), {"wineserver", "--wait"});
    const std::filesystem::path log = kPrefix.string() + ".log";
    // wineboot gets ten minutes and its output goes to the log shown on failure; waiting for
    // wineserver afterwards lets Wine finish writing before the rename.
    if (Process(boot, ".", log).wait(std::chrono::seconds(600)) != 0 ||
        Process(settle, ".", "/dev/null").wait(std::chrono::seconds(120)) != 0 ||
        !std::filesystem::exists(partial / "system.reg"))
        return ::testing::AssertionFailure() << "creating the Wine prefix failed:\n" << readText(log);
    std::filesystem::rename(partial, kPrefix);
    return ::testing::AssertionSuccess();
}

std::vector<std::string> underWine(const std::filesystem::path& executable,
                                   const std::vector<std::string>& environment) {
    std::vector<std::string> command = wineEnvironment(kPrefix);
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {"wine", executable.string()});
    return command;
}

} // namespace beatline::test
