#include "content/WholeFile.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// The loading screen swallows input and closes over 100 frames of at least 40 ms, each
// also drawn full-screen, which takes tens of milliseconds with software GL; after that
// the main loop listens.
constexpr auto kUntilPlaying = 15s;

// Repeats `request` until the player ends, since one that arrives while the loading
// screen still shows is lost. False if it still runs after a minute.
template <class Request> bool repeatUntilEnded(test::Process& player, Request request) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        request();
        for (int poll = 0; poll < 40; ++poll) {
            if (!player.running()) return true;
            std::this_thread::sleep_for(50ms);
        }
    }
    return false;
}

class PlayerRun : public ::testing::Test {
protected:
    test::TempDir dir;

    std::filesystem::path packed(double endBeat) {
        const auto output = dir / "production";
        EXPECT_EQ(test::packProject(dir / "project", test::emptyProduction(endBeat), output), 0);
        return output;
    }
};

TEST_F(PlayerRun, WithoutPackageWritesErrorLogAndFails) {
    const auto bare = dir / "bare-player";
    std::filesystem::copy_file(test::builtExecutable("beatline-player"), bare);
    EXPECT_EQ(test::run({bare.string()}, dir.path()), 1);
    EXPECT_EQ(test::readText(dir / "error.log"),
              "Cannot find DEMO in executable. Please follow the instructions in Lumorandine.\n");
}

TEST_F(PlayerRun, EndsOnItsOwnAfterTheEndBeat) {
    const auto output = packed(1.0);
    test::Process player({output.string()}, dir.path(), dir / "stdout.txt");
    EXPECT_EQ(player.wait(60s), 0);
    const std::string out = test::readText(dir / "stdout.txt");
    EXPECT_NE(out.find("OpenGL version: "), std::string::npos) << out;
    EXPECT_NE(out.find("Renderer: "), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "crash.txt"));
}

TEST_F(PlayerRun, TerminationRequestEndsItCleanly) {
    const auto output = packed(20000.0);
    test::Process player({output.string()}, dir.path());
    std::this_thread::sleep_for(kUntilPlaying);
    ASSERT_TRUE(player.running());
    EXPECT_TRUE(repeatUntilEnded(player, [&] { player.signal(SIGTERM); }));
    EXPECT_EQ(player.wait(30s), 0);
}

TEST_F(PlayerRun, EscapeEndsItOnReleaseOnly) {
    const auto output = packed(20000.0);
    test::Process player({output.string()}, dir.path());
    std::this_thread::sleep_for(kUntilPlaying);
    ASSERT_TRUE(player.running());
    const std::string focus = "xdotool search --sync --name Lumorandine windowfocus --sync";
    ASSERT_EQ(test::run({"sh", "-c", focus + " keydown Escape"}), 0);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(player.running()) << "a key press alone must not end the production";
    ASSERT_EQ(test::run({"sh", "-c", focus + " keyup Escape"}), 0);
    bool released = false;
    EXPECT_TRUE(repeatUntilEnded(player, [&] {
        if (released) test::run({"sh", "-c", focus + " keydown Escape keyup Escape"});
        released = true;
    }));
    EXPECT_EQ(player.wait(30s), 0);
}

TEST_F(PlayerRun, DamagedPackageWritesCrashReport) {
    const auto output = packed(1.0);
    std::vector<uint8_t> bytes = readFileBytes(output);
    // The package's first field, the object count, is followed by the events count:
    // claim far more events than the package could hold.
    const size_t packageStart = bytes.size() - 8 - 116;
    bytes[packageStart + 8 + 7] = 0x7f;
    writeWholeFile(output.string(), bytes.data(), bytes.size());

    EXPECT_EQ(test::run({output.string()}, dir.path()), 1);
    const std::string crash = test::readText(dir / "crash.txt");
    EXPECT_EQ(crash.rfind("Fatal error: Damaged package: events", 0), 0u) << crash;
    EXPECT_NE(crash.find("offset 8"), std::string::npos) << crash;
    EXPECT_EQ(crash.substr(crash.size() - 8), "Exiting.");
}

} // namespace
