#include "content/Base64.h"
#include "content/Json.h"
#include "content/WholeFile.h"
#include "tests/support/Deadline.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// Reported after the loading screen, where the music would start (see PlayerRunTest).
constexpr const char* kPlaying = "Cannot decode the music";
// Wine's start-up, a 1920 x 1080 software-rendered loading screen and its 100 closing
// frames take well under a minute; the limits leave room for a loaded machine.
constexpr auto kUntilPlaying = 180s;
constexpr const char* kNoPackage =
    "Cannot find DEMO in executable. Please follow the instructions in Lumorandine.\n";

// A picture that does not change with the beat, so that two players' frames can be
// compared whenever they are grabbed: a gradient under an image, nowhere black.
constexpr const char* kPictureShader = R"(#version 150
out vec4 fragColor;
uniform sampler2D tex;
uniform vec2 resolution;
void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    vec4 image = texture(tex, uv * vec2(4.0, 2.25));
    vec3 ground = vec3(0.1 + 0.3 * uv.x, 0.2, 0.35 + 0.5 * uv.y);
    fragColor = vec4(mix(ground, image.rgb, image.a * 0.8), 1.0);
}
)";

// The tool packs onto the Windows player exactly the package it packs onto the Linux one,
// and reads a Windows playable back as it reads a Linux one. Needs no Wine.
TEST(WindowsPlayable, HoldsTheLinuxPlayablesPackageAndReadsBack) {
    if (!std::filesystem::exists(test::windowsPlayer()))
        GTEST_SKIP() << test::windowsPlayer() << " is not built";
    test::TempDir dir;
    const std::string tool = test::builtExecutable("beatline").string();
    const std::string showcase = std::string(BEATLINE_SOURCE_DIR) + "/examples/showcase";
    const std::string linuxPlayerPath = test::builtExecutable("beatline-player-stripped").string();
    ASSERT_EQ(
        test::run({tool, "pack", showcase, "-o", (dir / "showcase").string(), "--player", linuxPlayerPath}),
        0);
    ASSERT_EQ(test::run({tool, "pack", showcase, "-o", (dir / "showcase.exe").string(), "--player",
                         test::windowsPlayer().string()}),
              0);

    const std::vector<uint8_t> windowsPlayer = readFileBytes(test::windowsPlayer());
    const std::vector<uint8_t> linuxPlayer = readFileBytes(linuxPlayerPath);
    const std::vector<uint8_t> windowsPlayable = readFileBytes(dir / "showcase.exe");
    const std::vector<uint8_t> linuxPlayable = readFileBytes(dir / "showcase");
    ASSERT_GT(windowsPlayable.size(), windowsPlayer.size());
    ASSERT_GT(linuxPlayable.size(), linuxPlayer.size());
    EXPECT_TRUE(std::equal(windowsPlayer.begin(), windowsPlayer.end(), windowsPlayable.begin()));
    EXPECT_TRUE(std::equal(windowsPlayable.begin() + std::ptrdiff_t(windowsPlayer.size()),
                           windowsPlayable.end(), linuxPlayable.begin() + std::ptrdiff_t(linuxPlayer.size()),
                           linuxPlayable.end()))
        << "the package and trailer differ";

    for (const char* name : {"showcase", "showcase.exe"}) {
        const std::string playable = (dir / name).string();
        ASSERT_EQ(test::run({tool, "inspect", playable, "--json"}, ".", dir / (std::string(name) + ".json")),
                  0);
        ASSERT_EQ(
            test::run({tool, "unpack", playable, "-o", (dir / (std::string(name) + ".unpacked")).string()}),
            0);
    }
    EXPECT_EQ(test::readText(dir / "showcase.exe.json"), test::readText(dir / "showcase.json"));
    EXPECT_EQ(readJsonFile(dir / "showcase.exe.unpacked/project.json"),
              readJsonFile(dir / "showcase.unpacked/project.json"));
}

class WinePlayer : public ::testing::Test {
  protected:
    test::TempDir dir;

    void SetUp() override {
        const std::string reason = test::wineUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        ASSERT_TRUE(test::prepareWinePrefix());
    }

    // Packs a project onto the Windows player with the Linux tool, as the player reads it
    // (forced: some are broken on purpose).
    int pack(const std::filesystem::path& project, const std::filesystem::path& output) {
        return test::run({test::builtExecutable("beatline").string(), "pack", project.string(), "-o",
                          output.string(), "--player", test::windowsPlayer().string(), "--force"});
    }

    std::filesystem::path packed(const Json& document, const std::string& name = "production.exe") {
        const auto project = dir / "project";
        std::filesystem::create_directories(project);
        const std::string text = document.dump(2);
        writeWholeFile((project / "project.json").string(), text.data(), text.size());
        const auto output = dir / name;
        EXPECT_EQ(pack(project, output), 0);
        return output;
    }

    std::set<std::string> filesInDir() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(WinePlayer, WithoutPackageWritesErrorLogOnlyAndFails) {
    std::filesystem::copy_file(test::windowsPlayer(), dir / "bare.exe");
    EXPECT_EQ(test::run(test::underWine(dir / "bare.exe"), dir.path(), dir / "stdout.txt"), 1)
        << test::readText(dir / "stdout.txt");
    EXPECT_EQ(test::readText(dir / "error.log"), kNoPackage);
    EXPECT_EQ(filesInDir(), (std::set<std::string>{"bare.exe", "error.log", "stdout.txt"}));
}

TEST_F(WinePlayer, DamagedPackageWritesCrashReport) {
    const auto output = packed(test::emptyProduction(1.0));
    std::vector<uint8_t> bytes = readFileBytes(output);
    // As in the Linux player's test: the events count after the object count claims far
    // more events than the package holds.
    const size_t packageStart = bytes.size() - 8 - 116;
    bytes[packageStart + 8 + 7] = 0x7f;
    writeWholeFile(output.string(), bytes.data(), bytes.size());

    EXPECT_EQ(test::run(test::underWine(output), dir.path(), dir / "stdout.txt"), 1)
        << test::readText(dir / "stdout.txt");
    // Written in text mode, so Windows ends its line with CR LF.
    const std::string crash = test::readText(dir / "crash.txt");
    EXPECT_EQ(crash.rfind("Fatal error: Damaged package: events", 0), 0u) << crash;
    EXPECT_NE(crash.find("offset 8"), std::string::npos) << crash;
    EXPECT_TRUE(crash.ends_with("\r\nExiting.")) << crash;
}

// A JPEG texture and a GLB's JPEG whose Huffman tables count more codes than a table
// holds: the Windows player's decoders refuse both, each with one line, and it plays on.
TEST_F(WinePlayer, CraftedImagesAreRefusedWithOneLineEach) {
    const auto project = dir / "project";
    std::filesystem::create_directories(project / "resources");
    std::filesystem::copy_file(test::testdata("hostile/jpeg-huffman-crash.jpg"),
                               project / "resources/crafted.jpg");
    std::filesystem::copy_file(test::testdata("hostile/gltf-jpeg-huffman-crash.glb"),
                               project / "resources/crafted.glb");
    Json document = test::emptyProduction(1.0);
    document["textures"] = Json::parse(R"([{"name": "resources/crafted.jpg"}])");
    document["models"] = Json::parse(R"([{"filename": "resources/crafted.glb"}])");
    const auto output = packed(document);

    test::Process player(test::underWine(output), dir.path(), dir / "stdout.txt");
    EXPECT_EQ(player.wait(kUntilPlaying), 0) << test::readText(dir / "stdout.txt");
    const std::string out = test::readText(dir / "stdout.txt");
    for (const char* line :
         {"Texture \"resources/crafted.jpg\": the image does not decode (",
          "Model \"resources/crafted.glb\": image[0] \"l.jpg\": the image does not decode ("})
        EXPECT_NE(out.find(line), std::string::npos) << line << " not in:\n" << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "crash.txt"));
}

// The example production, its MP3 music decoded by the Windows mixer, to its end beat.
// SDL's disk audio driver writes what the mixer plays, so the test hears it too.
TEST_F(WinePlayer, ShowcasePlaysToItsEndBeatAndIsHeard) {
    const auto playable = dir / "showcase.exe";
    ASSERT_EQ(pack(std::string(BEATLINE_SOURCE_DIR) + "/examples/showcase", playable), 0);
    test::Process player(test::underWine(playable, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=heard.raw"}),
                         dir.path(), dir / "stdout.txt");
    EXPECT_EQ(player.wait(400s), 0);
    const std::string out = test::readText(dir / "stdout.txt");
    EXPECT_NE(out.find("OpenGL version: "), std::string::npos) << out;
    for (const char* problem : {"LINKER ERROR", "ERROR!", "FB Error", "error", "not found", "Cannot"})
        EXPECT_EQ(out.find(problem), std::string::npos) << problem << " in:\n" << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "crash.txt"));

    // 16-bit stereo at 44.1 kHz: the minute of music, played through, and not silence.
    const std::vector<uint8_t> heard = readFileBytes(dir / "heard.raw");
    const size_t samples = heard.size() / 2;
    EXPECT_GT(double(samples) / 2.0 / 44100.0, 55.0) << "seconds of audio mixed";
    double sum = 0.0;
    for (size_t i = 0; i < samples; ++i) {
        int16_t sample;
        std::memcpy(&sample, &heard[i * 2], 2);
        sum += double(sample) * double(sample);
    }
    const double rms = samples ? std::sqrt(sum / double(samples)) : 0.0;
    EXPECT_GT(rms, 1000.0) << "RMS level of the mixed output";
    RecordProperty("heard_seconds", std::to_string(double(samples) / 2.0 / 44100.0));
    RecordProperty("heard_rms", std::to_string(rms));
}

// One production on both players: the Windows one shows the loading screen filling up,
// then, once playing, the same picture as the Linux one. It has the display to itself
// (cmake/SerialTests.cmake), since the screen is grabbed whole.
TEST_F(WinePlayer, ShowsLoadingProgressThenTheLinuxPlayersFrame) {
    const auto project = dir / "project";
    Json document = test::captionedPicture(project, kPictureShader, "Beatline 0123 Wine", 20000.0);
    document["music"] = encodeBase64(std::vector<uint8_t>(5000, 0x5a)); // undecodable: see kPlaying
    Json& events = document["events"];
    // Events that never play, so that loading takes a few seconds of progress frames.
    for (int i = 0; i < 250; ++i)
        events.push_back({{"type", 1},
                          {"name", "idle " + std::to_string(i)},
                          {"effect", "picture"},
                          {"start_beat", 30000.0},
                          {"end_beat", 30001.0},
                          {"visible", "true"}});
    const std::string text = document.dump(2);
    writeWholeFile((project / "project.json").string(), text.data(), text.size());
    ASSERT_EQ(pack(project, dir / "production.exe"), 0);
    ASSERT_EQ(test::packProject(project, document, dir / "production"), 0);

    // The loading screen's side bars are black; the picture is black nowhere.
    const auto pastLoadingScreen = [](const test::Screen& screen) {
        const uint8_t* bar = screen.pixel(screen.width / 20, screen.height / 2);
        return bar[0] + bar[1] + bar[2] > 30;
    };
    // The logo's ink turns yellow where the loader has filled it.
    const auto filling = [](const test::Screen& screen) {
        size_t yellow = 0;
        for (size_t i = 0; i + 2 < screen.rgb.size(); i += 3)
            if (screen.rgb[i] > 200 && screen.rgb[i + 1] > 200 && screen.rgb[i + 2] < 60) ++yellow;
        return yellow > 1000;
    };
    const auto grab = [&] { return test::grabScreen(dir / "screen.ppm"); };
    const auto playingFrame = [&](test::Process& player, const char* which) {
        test::Screen screen;
        EXPECT_TRUE(player.waitForOutput(kPlaying, kUntilPlaying)) << which;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                screen = grab();
                return screen.width > 0 && pastLoadingScreen(screen);
            },
            30s))
            << which << " player's picture never showed";
        return screen;
    };

    test::Screen windowsFrame;
    {
        test::Process player(test::underWine(dir / "production.exe"), dir.path(),
                             dir / "windowsPlayable.txt");
        bool progressSeen = false;
        test::waitUntil(
            [&] {
                const test::Screen screen = grab();
                progressSeen = screen.width > 0 && filling(screen);
                return progressSeen || !player.running();
            },
            kUntilPlaying);
        EXPECT_TRUE(progressSeen) << "no loading progress frame seen; the player printed:\n"
                                  << test::readText(dir / "windowsPlayable.txt");
        windowsFrame = playingFrame(player, "the Windows");
        EXPECT_TRUE(player.running()) << test::readText(dir / "windowsPlayable.txt");
    }
    ASSERT_GT(windowsFrame.width, 0);

    test::Screen linuxFrame;
    {
        test::Process player({(dir / "production").string()}, dir.path(), dir / "linuxPlayable.txt");
        linuxFrame = playingFrame(player, "the Linux");
    }
    const ::testing::AssertionResult match = test::screensMatch(windowsFrame, linuxFrame);
    EXPECT_TRUE(match);
    RecordProperty("frame_difference", match.message());
    const std::string out = test::readText(dir / "windowsPlayable.txt");
    for (const char* problem : {"LINKER ERROR", "ERROR!", "FB Error", "not found"})
        EXPECT_EQ(out.find(problem), std::string::npos) << problem << " in:\n" << out;
}

} // namespace
