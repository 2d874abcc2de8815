#pragma once

#include <string>

namespace beatline {

// Writes "crash.txt" in the working directory and exits with status 1.
[[noreturn]] void fatalError(const std::string& message);

// Prints every pending GL error as "ERROR! <label>: <code>".
void drainGlErrors(const char* label);

} // namespace beatline
