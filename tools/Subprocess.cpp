#include "tools/Subprocess.h"

#include "content/SystemError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace beatline::tool {

namespace {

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
    if (feedStdin) posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args = argvOf(argv);
    const int failure = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (feedStdin) {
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

} // namespace beatline::tool
