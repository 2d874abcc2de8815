#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace beatline::test {

// The cross-built Windows player (`make windows`).
std::filesystem::path windowsPlayer();

// Why Windows programs cannot run here (no cross-built player, no Wine), or empty.
std::string wineUnavailableReason();

// Makes the Wine prefix that every Windows run uses, once per build folder: the first
// test to get here creates it (tens of seconds), the others wait for it under a lock.
::testing::AssertionResult prepareWinePrefix();

// The command that runs `executable` under Wine in that prefix, with Wine's own messages
// off and `environment` ("NAME=value") added to what the test passes on.
std::vector<std::string> underWine(const std::filesystem::path& executable,
                                   const std::vector<std::string>& environment = {});

} // namespace beatline::test
