#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// The example production that `make play` shows: it must pack, load every program
// cleanly and play to its end beat on its own.
TEST(Showcase, PlaysToItsEndBeatWithoutErrors) {
    test::TempDir dir;
    const auto playable = dir / "showcase";
    ASSERT_EQ(test::run({test::builtExecutable("beatline").string(), "pack",
                         std::string(BEATLINE_SOURCE_DIR) + "/examples/showcase", "-o", playable.string()}),
              0);

    test::Process player({playable.string()}, dir.path(), dir / "stdout.txt");
    EXPECT_EQ(player.wait(300s), 0);
    const std::string out = test::readText(dir / "stdout.txt");
    for (const char* problem : {"LINKER ERROR", "ERROR!", "FB Error", "error", "not found", "Cannot"})
        EXPECT_EQ(out.find(problem), std::string::npos) << problem << " in:\n" << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "crash.txt"));
}

} // namespace
