#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace beatline::test {

// Why programs cannot be run in a bare root here (no bwrap, or it cannot make one), or empty.
std::string bareRootUnavailableReason();

// The command that runs `command` with bwrap in a root that holds only what a desktop
// without Debian's other libraries would: the C library's files, and the GL (glvnd and
// Mesa's software renderer), X11, Wayland and sound client libraries with what they load,
// each bound read-only at its own path from this system. The X server's socket folder and
// authority file are bound in too, and `workDir`, writable, is the working folder.
// `environment` ("NAME=value") is added to what the test passes on.
std::vector<std::string> inBareRoot(const std::vector<std::string>& command,
                                    const std::filesystem::path& workDir,
                                    const std::vector<std::string>& environment = {});

} // namespace beatline::test
