#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace beatline::test {

// A child process started in a given working folder, for end-to-end runs of the
// player and the tool. The destructor kills a child that is still running.
class Process {
  public:
    Process(const std::vector<std::string>& command, const std::filesystem::path& workingDir,
            const std::filesystem::path& outputFile = "/dev/null");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The exit status, or -1 if the child has not ended within the limit (it is then killed).
    int wait(std::chrono::seconds limit);
    bool running();
    void signal(int signalNumber);
    pid_t pid() const { return pid_; }
    // Succeeds once `text` shows in the output file; fails, quoting the output, when the
    // child ends without printing it or `limit` passes. A child writing to a file buffers
    // its C stdio output fully unless started under `stdbuf -oL`.
    ::testing::AssertionResult waitForOutput(const std::string& text, std::chrono::seconds limit);

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1; // becomes readable when the child ends; -1 if the kernel offers none
    int status_ = -1;
    std::filesystem::path outputFile_;
};

// Runs to completion and returns the exit status (-1 after 120 s).
int run(const std::vector<std::string>& command, const std::filesystem::path& workingDir = ".",
        const std::filesystem::path& outputFile = "/dev/null");

// Runs to completion and returns what it printed on stdout (its stderr is dropped).
std::string outputOf(const std::vector<std::string>& command);

std::string readText(const std::filesystem::path& path);

} // namespace beatline::test
