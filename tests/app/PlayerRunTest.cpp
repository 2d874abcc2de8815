#include "content/Base64.h"
#include "content/WholeFile.h"
#include "tests/support/Deadline.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// The loading screen swallows input, and the player does not say when it is over, but
// it reports music it cannot decode where the music would start: after the loading
// screen, just before the main loop listens. So productions meant to be interrupted
// carry such music, and that line shows they play.
constexpr const char* kPlaying = "Cannot decode the music";
// The loading screen closes over 100 frames of at least 40 ms, each also drawn
// full-screen, which takes tens of milliseconds with software GL.
constexpr auto kUntilPlaying = 120s;

// The player's stdout is a file, which C buffers whole; this makes it write each line.
std::vector<std::string> lineBuffered(const std::filesystem::path& executable) {
    return {"stdbuf", "-oL", executable.string()};
}

// SDL stamps its window's _NET_WM_USER_TIME with the time of each key press it takes
// from the X queue, which the player empties once a frame.
std::string keyPressStamp(const std::string& window) {
    return test::outputOf({"xprop", "-id", window, "_NET_WM_USER_TIME"});
}

// Focuses the window, then runs the xdotool key command (`keydown Escape`, ...).
int sendKeys(const std::string& window, const std::string& keys) {
    return test::run({"sh", "-c", "xdotool windowfocus --sync " + window + " " + keys});
}

// Sends a key press and waits until the player has taken it or has ended; false if
// neither within a minute.
bool pressTakenOrEnded(test::Process& player, const std::string& window, const std::string& keys) {
    const std::string before = keyPressStamp(window);
    if (sendKeys(window, keys) != 0) return !player.running();
    return test::waitUntil([&] { return !player.running() || keyPressStamp(window) != before; }, 60s);
}

class PlayerRun : public ::testing::Test {
  protected:
    test::TempDir dir;

    std::filesystem::path packed(double endBeat) {
        const auto output = dir / "production";
        EXPECT_EQ(test::packProject(dir / "project", test::emptyProduction(endBeat), output), 0);
        return output;
    }

    // Plays for hours unless interrupted, and tells when it plays (see kPlaying).
    std::filesystem::path interruptible() {
        Json project = test::emptyProduction(20000.0);
        project["music"] = encodeBase64(std::vector<uint8_t>(5000, 0x5a));
        const auto output = dir / "production";
        EXPECT_EQ(test::packProject(dir / "project", project, output), 0);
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

// A machine without a sound device still shows the production, silently, and says so.
TEST_F(PlayerRun, WithoutAudioDevicePlaysSilently) {
    const auto output = packed(1.0);
    test::Process player({"env", "SDL_AUDIODRIVER=no-such-driver", output.string()}, dir.path(),
                         dir / "stdout.txt");
    EXPECT_EQ(player.wait(60s), 0);
    const std::string out = test::readText(dir / "stdout.txt");
    EXPECT_NE(out.find("No audio output ("), std::string::npos) << out;
    EXPECT_NE(out.find("): playing silently\n"), std::string::npos) << out;
    EXPECT_NE(out.find("OpenGL version: "), std::string::npos) << out;
}

TEST_F(PlayerRun, TerminationRequestEndsItCleanly) {
    test::Process player(lineBuffered(interruptible()), dir.path(), dir / "stdout.txt");
    ASSERT_TRUE(player.waitForOutput(kPlaying, kUntilPlaying));
    ASSERT_TRUE(player.running());
    player.signal(SIGTERM);
    const int status = player.wait(30s);
    EXPECT_NE(status, -1) << "still running 30 s after the request";
    EXPECT_EQ(status, 128 + SIGTERM);
}

TEST_F(PlayerRun, InterruptEndsItAtOnce) {
    test::Process player(lineBuffered(interruptible()), dir.path(), dir / "stdout.txt");
    ASSERT_TRUE(player.waitForOutput(kPlaying, kUntilPlaying));
    const auto interrupted = std::chrono::steady_clock::now();
    player.signal(SIGINT);
    EXPECT_EQ(player.wait(30s), 128 + SIGINT);
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 500ms);
}

// The loading screen lasts seconds (its closing frames alone four); a signal ends it too.
TEST_F(PlayerRun, InterruptDuringTheLoadingScreenEndsItAtOnce) {
    test::Process player(lineBuffered(interruptible()), dir.path(), dir / "stdout.txt");
    ASSERT_TRUE(player.waitForOutput("Renderer: ", 60s));
    const auto interrupted = std::chrono::steady_clock::now();
    player.signal(SIGINT);
    EXPECT_EQ(player.wait(30s), 128 + SIGINT);
    // Well inside the 4 s the loading screen takes to close: the interruption is seen
    // between its frames, not after it (the bound leaves room for a loaded machine,
    // where compiling the loading screen's shader alone can take half a second).
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 2s);
    EXPECT_EQ(test::readText(dir / "stdout.txt").find(kPlaying), std::string::npos);
}

TEST_F(PlayerRun, EscapeEndsItOnReleaseOnly) {
    test::Process player(lineBuffered(interruptible()), dir.path(), dir / "stdout.txt");
    ASSERT_TRUE(player.waitForOutput(kPlaying, kUntilPlaying));
    ASSERT_TRUE(player.running());
    std::string window =
        test::outputOf({"timeout", "60", "xdotool", "search", "--sync", "--name", "Lumorandine"});
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "no player window";
    // The Escape press, then two presses of another key, each sent once the one before
    // has been taken: by the second the player has handled the Escape press, and by the
    // third its main loop has gone round again since.
    for (const char* press : {"keydown Escape", "key shift", "key shift"})
        ASSERT_TRUE(pressTakenOrEnded(player, window, press)) << "the player has not taken " << press;
    EXPECT_TRUE(player.running()) << "a key press alone must not end the production";
    ASSERT_EQ(sendKeys(window, "keyup Escape"), 0);
    const int status = player.wait(30s);
    EXPECT_NE(status, -1) << "still running 30 s after Escape was released";
    EXPECT_EQ(status, 0);
}

// A package whose beat clock would stand still, or never reach the end beat (packed by
// force, older, or made by hand), ends through the fatal error at once, not with a frozen
// picture: once its window is up it ends within the four seconds its loading screen
// alone takes to close, so before any frame of the production.
TEST_F(PlayerRun, ClockThatCannotRunEndsAtOnceWithCrashReport) {
    struct Case {
        const char* key;
        double value;
        const char* says;
    };
    const Case cases[] = {
        {"bpm", 0.0, "the tempo is 0 bpm: "},
        {"bpm", -130.0, "the tempo is -130 bpm: "},
        {"bpm", 1e-30, "the tempo is 1e-30 bpm: too slow "},
        {"end_beat", -4.0, "the end beat is -4: "},
        {"beat_offset", -20000.0, "the beat offset is -20000: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        std::filesystem::remove(dir / "crash.txt");
        Json project = test::emptyProduction(16.0);
        project[c.key] = c.value;
        const auto output = dir / "production";
        ASSERT_EQ(test::packProject(dir / "project", project, output), 0);
        test::Process player(lineBuffered(output), dir.path(), dir / "stdout.txt");
        ASSERT_TRUE(player.waitForOutput("Renderer: ", 60s)); // its window is up
        const auto shown = std::chrono::steady_clock::now();
        EXPECT_EQ(player.wait(60s), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - shown, 4s);
        const std::string crash = test::readText(dir / "crash.txt");
        EXPECT_TRUE(crash.starts_with(std::string("Fatal error: Cannot play the production: ") + c.says))
            << crash;
        EXPECT_TRUE(crash.ends_with("\nExiting.")) << crash;
    }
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
