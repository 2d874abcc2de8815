#pragma once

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

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs to completion and returns the exit status (-1 after 120 s).
int run(const std::vector<std::string>& command, const std::filesystem::path& workingDir = ".",
        const std::filesystem::path& outputFile = "/dev/null");

std::string readText(const std::filesystem::path& path);

} // namespace beatline::test
