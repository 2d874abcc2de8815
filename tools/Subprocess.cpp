/*
 * Starts child programs with posix_spawnp and reaps them, never through a shell. Subprocess owns
 * the child's pid and, when it feeds stdin, the write end of a pipe. finish closes that end so the
 * child sees end of input, then waits for it, and the destructor kills and reaps a child that
 * finish did not reap. runProgram runs a child with no fed input, and runCaptured gives its child
 * a memory file as stdin and one pipe for both stdout and stderr.
 */
#include "tools/Subprocess.h"

#include "content/SystemError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace beatline::tool {

namespace {

// The pointers borrow the strings' buffers, so argv must outlive the returned vector; the trailing
// null pointer ends the list the spawn call reads.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int statusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv, bool feedStdin) {
    // A child that stops reading must give the writer an error, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    int pipeEnds[2] = {-1, -1};
    if (feedStdin && pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw SystemError("pipe2", std::string("Cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin becomes the pipe's read end. O_CLOEXEC closes both original ends in the
    // child, while the copy made on descriptor 0 survives the exec.
    if (feedStdin) posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Process group 0 puts the child in a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args = argvOf(argv);
    const int failure = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (feedStdin) {
        // The parent keeps only the write end. With no reader left once the child exits, writes
        // then fail with an error instead of blocking.
        close(pipeEnds[0]);
        stdin_ = pipeEnds[1];
    }
    if (failure != 0) {
        pid_ = -1;
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        throw SystemError("posix_spawnp", "Cannot start " + argv[0] + ": " + std::strerror(failure));
    }
}

Subprocess::~Subprocess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Subprocess::write(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(stdin_, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

int Subprocess::finish() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    int status = 0;
    // This retries only on EINTR. Any other failure returns -1 and leaves pid_ set, so the
    // destructor still kills and reaps the child.
    while (waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR) return -1;
    pid_ = -1;
    return statusOf(status);
}

int runProgram(const std::vector<std::string>& argv) {
    try {
        Subprocess child(argv, false);
        return child.finish();
    } catch (const SystemError&) {
        return -1;
    }
}

CapturedRun runCaptured(const std::vector<std::string>& argv, const std::string& input) {
    // The input waits in a memory file, so the child can read all of it while this side
    // reads the output: neither can block the other.
    const int inputFile = memfd_create("input", MFD_CLOEXEC);
    int output[2] = {-1, -1};
    if (inputFile < 0 || pipe2(output, O_CLOEXEC) != 0) {
        if (inputFile >= 0) close(inputFile);
        return {};
    }
    // A short write skips the spawn: failure becomes EIO and the run keeps its default status of
    // -1.
    const bool written = ::write(inputFile, input.data(), input.size()) == ssize_t(input.size());
    lseek(inputFile, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFile, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    std::vector<char*> args = argvOf(argv);
    pid_t pid = -1;
    const int failure = written ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) : EIO;
    posix_spawn_file_actions_destroy(&actions);
    close(inputFile);
    // The parent closes its copy of the write end, so read reaches end of file only once the child
    // has closed or lost every copy it holds.
    close(output[1]);
    CapturedRun run;
    if (failure == 0) {
        char buffer[4096];
        for (ssize_t got; (got = read(output[0], buffer, sizeof(buffer))) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            run.output.append(buffer, size_t(got));
        }
        int status = 0;
        // Waits through EINTR; if waitpid fails for another reason, status stays 0 and the run
        // reports 0.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = statusOf(status);
    }
    close(output[0]);
    return run;
}

} // namespace beatline::tool
