#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace beatline::tool {

// A child program started from an argument vector (never through a shell, so paths
// need no quoting), in its own process group so that a Ctrl-C in the terminal reaches
// only the tool, which then ends the child's input cleanly. Its stdout and stderr are
// the tool's. The destructor kills a child that is still running.
class Subprocess {
  public:
    // With `feedStdin` the child reads its stdin from write(). Throws SystemError when
    // the program cannot be started (not installed).
    Subprocess(const std::vector<std::string>& argv, bool feedStdin);
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Writes all bytes to the child's stdin; false when the child stopped reading.
    bool write(const void* data, size_t length);
    // Closes the child's stdin and waits for it; gives its exit status (128 + signal
    // when a signal ended it).
    int finish();

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// Runs a program to its end; gives its exit status, or -1 when it cannot start.
int runProgram(const std::vector<std::string>& argv);

// What a program run by runCaptured printed, and its exit status (-1: it cannot start).
struct CapturedRun {
    int status = -1;
    std::string output; // stdout and stderr together
};

// Runs a program to its end with `input` as its stdin, keeping what it prints.
CapturedRun runCaptured(const std::vector<std::string>& argv, const std::string& input);

} // namespace beatline::tool
