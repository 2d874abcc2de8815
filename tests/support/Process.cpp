/*
 * Runs child processes for end-to-end tests with fork and exec, sends their stdout and stderr to a
 * file, and waits for them with time limits. A Process keeps the child's pid, a pidfd when the
 * kernel offers one, and the exit status once the child is reaped. running() is the one place that
 * reaps the child and records its status, and wait, waitForOutput, signal and the destructor all
 * go through it. run and outputOf are one-shot helpers; outputOf reads stdout through a pipe
 * instead of a file.
 */
#include "tests/support/Process.h"

#include "tests/support/Deadline.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace beatline::test {

Process::Process(const std::vector<std::string>& command, const std::filesystem::path& workingDir,
                 const std::filesystem::path& outputFile)
    : outputFile_(outputFile) {
    pid_ = fork();
    if (pid_ == 0) {
        // Exit status 127 in the child marks a failed setup or exec, the shell's code for a
        // command that cannot be run.
        if (chdir(workingDir.c_str()) != 0) _exit(127);
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            // Both streams go to the same file, so their lines interleave there; if the file
            // cannot be opened, the child keeps the parent's streams.
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<char*> argv;
        // The const_cast only matches execvp's signature; the strings stay alive until exec
        // replaces the process image.
        for (const std::string& arg : command)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
    if (pid_ > 0) pidfd_ = int(syscall(SYS_pidfd_open, pid_, 0));
}

Process::~Process() {
    // running() reaps a child that has finished, so the kill and waitpid here only reach a live
    // child.
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) close(pidfd_);
}

bool Process::running() {
    // Once status_ is set, the child has been reaped and its pid may be reused, so no further
    // waitpid is made.
    if (pid_ <= 0 || status_ != -1) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    // A death by signal is folded into one number as 128 plus the signal: SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int Process::wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // On timeout the child is killed and reaped without recording a status; setting pid_ to -1
        // makes later running() calls return false.
        if (left.count() <= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        // Sleeps until the child ends; without a pidfd, looks again every few milliseconds.
        pollfd ended{pidfd_, POLLIN, 0};
        // With a pidfd, each wait lasts up to 60 s; without one it lasts 5 ms. poll ignores a
        // negative fd, so then it only sleeps.
        poll(&ended, 1, int(std::min<int64_t>(left.count(), pidfd_ >= 0 ? 60000 : 5)));
    }
    return status_;
}

::testing::AssertionResult Process::waitForOutput(const std::string& text, std::chrono::seconds limit) {
    bool ended = false;
    std::string output;
    const bool seen = waitUntil(
        [&] {
            ended = !running(); // before reading, so that an ended child's output is read whole
            output = readText(outputFile_);
            return ended || output.find(text) != std::string::npos;
        },
        limit);
    // Checks the output again, since waitUntil also returns true when the child ended without
    // printing the text.
    if (seen && output.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure()
                   << "no \"" << text << "\" in the output of the child, which ";
    if (ended)
        failure << "ended with status " << status_;
    else
        failure << "still runs after " << limit.count() << " s";
    return failure << "; it printed:\n" << output;
}

void Process::signal(int signalNumber) {
    if (running()) kill(pid_, signalNumber);
}

int run(const std::vector<std::string>& command, const std::filesystem::path& workingDir,
        const std::filesystem::path& outputFile) {
    Process process(command, workingDir, outputFile);
    return process.wait(std::chrono::seconds(120));
}

std::string outputOf(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    // A failed pipe returns an empty string, the same result as a command that prints nothing.
    if (pipe(pipeEnds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], 1);
        // The child closes its copies of the pipe ends, so that the parent's read sees end of file
        // once the child exits.
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close the write end too, or read would never return 0.
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(pipeEnds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return output;
}

std::string readText(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace beatline::test
