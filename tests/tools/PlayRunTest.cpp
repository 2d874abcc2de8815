#include "content/WholeFile.h"
#include "tests/support/Deadline.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/Shaders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <set>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// A silent project whose picture is its beat, from beat 0 to 200 at 120 bpm.
void writeBeatProject(const std::filesystem::path& project) {
    test::writeTextFile(project / "resources/quad.vert", test::kQuadVertex);
    test::writeTextFile(project / "resources/main.frag", test::kBeatShader);
    Json document = test::emptyProduction(200.0);
    document["shaders"] = Json::parse(R"([{"vertex_shader_filename": "resources/quad.vert",
        "fragment_shader_filename": "resources/main.frag", "uniform_defs": []}])");
    document["effects"] = Json::parse(R"([{"name": "main", "program": "resources/main.frag", "textures": [],
        "effects": [], "font_textures": [], "feedback": false, "screen_texture": false}])");
    document["events"] = Json::parse(R"([{"name": "main", "type": 1, "effect": "main", "start_beat": -10.0,
        "end_beat": 300.0, "visible": "true", "control_points": {}}])");
    test::writeTextFile(project / "project.json", document.dump(2));
}

// The beat the window shows now, read from one of its pixels; none while it shows black.
std::optional<double> beatOnScreen(const std::string& window) {
    const std::string text = test::outputOf({"import", "-window", window, "-crop", "1x1+4+4", "txt:-"});
    unsigned r = 0, g = 0, b = 0;
    const size_t at = text.find("(", text.find('\n'));
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "(%u,%u,%u", &r, &g, &b) != 3) return {};
    // Sixteen bits per channel when ImageMagick reads at its Q16 depth.
    if (r > 255 || g > 255) {
        r /= 257;
        g /= 257;
    }
    if (r == 0 && g == 0) return {};
    return (r * 256 + g) / 16.0;
}

class PlayRun : public ::testing::Test {
  protected:
    test::TempDir dir;

    std::string start(std::unique_ptr<test::Process>& play, const std::vector<std::string>& options) {
        writeBeatProject(dir / "project");
        std::vector<std::string> command = {
            test::builtExecutable("beatline").string(), "play", "project", "--windowed", "--size", "64x36"};
        command.insert(command.end(), options.begin(), options.end());
        play = std::make_unique<test::Process>(command, dir.path(), dir / "play.txt");
        std::string window =
            test::outputOf({"timeout", "60", "xdotool", "search", "--sync", "--name", "beatline play"});
        return window.substr(0, window.find('\n'));
    }
};

TEST_F(PlayRun, StartsAtTheBeatAskedFor) {
    std::unique_ptr<test::Process> play;
    const std::string window = start(play, {"--from", "100"});
    ASSERT_FALSE(window.empty()) << test::readText(dir / "play.txt");
    std::optional<double> beat;
    ASSERT_TRUE(test::waitUntil([&] { return (beat = beatOnScreen(window)).has_value(); }, 60s));
    EXPECT_GE(*beat, 100.0);
    EXPECT_LT(*beat, 160.0);
    play->signal(SIGTERM);
    EXPECT_EQ(play->wait(30s), 128 + SIGTERM) << test::readText(dir / "play.txt");
}

TEST_F(PlayRun, LoopStaysInsideItsRange) {
    std::unique_ptr<test::Process> play;
    const std::string window = start(play, {"--loop", "10:11"});
    ASSERT_FALSE(window.empty()) << test::readText(dir / "play.txt");
    std::vector<double> seen;
    // Four passes of the one-beat (half-second) loop.
    const auto until = std::chrono::steady_clock::now() + 2s;
    const auto giveUp = until + 60s;
    while (std::chrono::steady_clock::now() < until ||
           (seen.size() < 5 && std::chrono::steady_clock::now() < giveUp))
        if (const auto beat = beatOnScreen(window)) seen.push_back(*beat);
    for (double beat : seen) {
        EXPECT_GE(beat, 10.0);
        EXPECT_LE(beat, 11.0);
    }
    EXPECT_GT(std::set<double>(seen.begin(), seen.end()).size(), 1u) << "the picture does not move";
    play->signal(SIGTERM);
    EXPECT_EQ(play->wait(30s), 128 + SIGTERM);
}

// An edited shader shows without a restart; a broken one prints its errors and the show goes on.
TEST_F(PlayRun, WatchReloadsEditedFilesAndSurvivesBrokenOnes) {
    std::unique_ptr<test::Process> play;
    const std::string window = start(play, {"--watch", "--from", "50"});
    ASSERT_FALSE(window.empty()) << test::readText(dir / "play.txt");
    ASSERT_TRUE(test::waitUntil([&] { return beatOnScreen(window).has_value(); }, 60s));

    // Full red and no green reads as beat 255 * 256 / 16.
    test::writeTextFile(
        dir / "project/resources/main.frag",
        "#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    EXPECT_TRUE(test::waitUntil([&] { return beatOnScreen(window) == 4080.0; }, 60s))
        << test::readText(dir / "play.txt");
    EXPECT_NE(test::readText(dir / "play.txt").find("Reloaded project at beat "), std::string::npos)
        << test::readText(dir / "play.txt");

    // The broken edit keeps the red picture and names its file.
    test::writeTextFile(dir / "project/resources/main.frag",
                        "#version 150\nvoid main() { this is not GLSL }\n");
    EXPECT_TRUE(play->waitForOutput("resources/main.frag: did not compile", 60s));
    EXPECT_TRUE(play->running());
    // The compiler's message comes first, at its file and line; the driver's raw log
    // ("0:2(15): error: ...") only with --verbose.
    const std::string said = test::readText(dir / "play.txt");
    const size_t mapped = said.find("\nresources/main.frag:2: error: ");
    EXPECT_NE(mapped, std::string::npos) << said;
    EXPECT_LT(mapped, said.find("resources/main.frag: did not compile")) << said;
    EXPECT_EQ(said.find("0:2("), std::string::npos) << said;
    EXPECT_EQ(beatOnScreen(window), 4080.0) << "the picture changed on a broken edit";

    // Interrupted, it ends at once, closing the window and the audio.
    const auto interrupted = std::chrono::steady_clock::now();
    play->signal(SIGINT);
    EXPECT_EQ(play->wait(30s), 128 + SIGINT);
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 500ms);
}

} // namespace
