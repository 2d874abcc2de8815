#pragma once

#include <string>

namespace beatline {

// Start-up, loading, the main loop and shutdown of the player whose executable is
// `executablePath`. Returns the process exit status.
int runPlayer(const std::string& executablePath);

} // namespace beatline
