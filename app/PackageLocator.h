#pragma once

#include <string>

namespace beatline {

// The full path of the running executable, whose end holds the package.
std::string ownExecutablePath();

} // namespace beatline
