#include "content/Json.h"
#include "content/WholeFile.h"
#include "tests/support/BareRoot.h"
#include "tests/support/Deadline.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// `make portable`: the player that pack uses by default.
std::filesystem::path portablePlayer() {
    return BEATLINE_PORTABLE_PLAYER;
}

#define SKIP_WITHOUT_PORTABLE_PLAYER()                                                                       \
    if (!std::filesystem::exists(portablePlayer()))                                                          \
    GTEST_SKIP() << portablePlayer() << " is not built (make portable)"

// The libraries of the C library itself, what every Linux has; nothing else.
const std::set<std::string> kCLibrary = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0",
                                         "ld-linux-x86-64.so.2"};

// The player needs nothing outside the C library, and from it no version newer than 2.28.
TEST(PortablePlayer, NeedsOnlyTheCLibraryFromVersion228On) {
    SKIP_WITHOUT_PORTABLE_PLAYER();
    const std::string player = portablePlayer().string();

    std::istringstream headers(test::outputOf({"objdump", "-p", player}));
    std::set<std::string> needed;
    for (std::string line; std::getline(headers, line);) {
        std::istringstream fields(line);
        std::string tag, value;
        if (fields >> tag >> value && tag == "NEEDED") needed.insert(value);
        EXPECT_TRUE(tag != "RPATH" && tag != "RUNPATH") << line;
    }
    EXPECT_TRUE(needed.contains("libc.so.6"));
    for (const std::string& library : needed)
        EXPECT_TRUE(kCLibrary.contains(library)) << library << " is NEEDED";

    const std::string symbols = test::outputOf({"objdump", "-T", player});
    const std::regex version(R"(GLIBC_(\d+)\.(\d+))");
    std::pair<int, int> newest = {0, 0};
    std::string newestLine;
    size_t versioned = 0;
    for (auto it = std::sregex_iterator(symbols.begin(), symbols.end(), version);
         it != std::sregex_iterator(); ++it, ++versioned) {
        const std::pair<int, int> found = {std::stoi((*it)[1]), std::stoi((*it)[2])};
        if (found > newest) newest = found, newestLine = it->str();
    }
    EXPECT_GT(versioned, 50u) << "objdump -T listed no versioned C library symbols:\n" << symbols;
    EXPECT_LE(newest, std::make_pair(2, 28)) << newestLine << " is needed";
    EXPECT_EQ(symbols.find("GLIBCXX"), std::string::npos) << "a libstdc++ symbol is needed";
    RecordProperty("newest_glibc_version", newestLine);

    const std::string program = test::outputOf({"readelf", "-l", player});
    EXPECT_NE(program.find("[Requesting program interpreter: /lib64/ld-linux-x86-64.so.2]"),
              std::string::npos)
        << program;
}

// The picture and the sound both players are compared by. The picture changes over the
// first four beats (a bar grows along its foot) and then stays, so that it is the frame of
// beat 4 whenever it is grabbed later: a gradient under an image, nowhere black, and a
// caption in a TrueType font.
constexpr const char* kPictureShader = R"(#version 150
out vec4 fragColor;
uniform sampler2D tex;
uniform vec2 resolution;
uniform float beat;
void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    vec4 image = texture(tex, uv * vec2(3.0, 1.7));
    vec3 ground = vec3(0.15 + 0.3 * uv.x, 0.25, 0.3 + 0.5 * uv.y);
    float bar = step(uv.x, min(beat, 4.0) / 4.0) * step(uv.y, 0.04);
    fragColor = vec4(mix(mix(ground, image.rgb, image.a * 0.7), vec3(1.0, 0.55, 0.1), bar), 1.0);
}
)";
// 120 beats a minute: the music lasts five beats past the bar's, and the production ends with it.
constexpr double kEndBeat = 18.0;
constexpr int kMusicFrames = 44100 * 9;

// The project both players get: the captioned picture, with WAV music (decoded by
// SDL_mixer itself in both, unlike MP3, which Debian's mixer gives to another decoder).
void writeComparedProject(const std::filesystem::path& project) {
    Json document = test::captionedPicture(project, kPictureShader, "glibc 2.28 + libc++", kEndBeat);
    document.erase("music");
    const std::vector<uint8_t> music = test::wavFile(test::sineFrames(kMusicFrames, 97, 9000));
    writeWholeFile((project / "resources/music.mp3").string(), music.data(), music.size());
    const std::string text = document.dump(2);
    writeWholeFile((project / "project.json").string(), text.data(), text.size());
}

// What one player showed and played.
struct Playback {
    test::Screen frame; // from beat 4 on
    std::vector<int16_t> heard;
    int status = -1;
    std::string output;
};

// The loading screen's side bars are black; the picture is black nowhere.
bool pastLoadingScreen(const test::Screen& screen) {
    const uint8_t* side = screen.pixel(screen.width / 20, screen.height / 2);
    return side[0] + side[1] + side[2] > 30;
}

// SDL's disk driver: what the mixer plays, written to heard.raw at the pace of a device.
const std::vector<std::string> kDiskAudio = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=heard.raw"};

// Runs a playable, grabs the screen once the picture has been up for longer than its four
// changing beats, and waits for the end.
Playback play(const std::vector<std::string>& command, const std::filesystem::path& dir) {
    Playback playback;
    std::filesystem::remove(dir / "heard.raw");
    test::Process player(command, dir, dir / "stdout.txt");
    const bool showing = test::waitUntil(
        [&] {
            const test::Screen screen = test::grabScreen(dir / "screen.ppm");
            return !player.running() || (screen.width > 0 && pastLoadingScreen(screen));
        },
        180s);
    if (showing && player.running()) {
        std::this_thread::sleep_for(3s); // six beats at 120 bpm
        playback.frame = test::grabScreen(dir / "screen.ppm");
    }
    playback.status = player.wait(120s);
    playback.output = test::readText(dir / "stdout.txt");
    const std::vector<uint8_t> bytes = std::filesystem::exists(dir / "heard.raw")
                                           ? readFileBytes(dir / "heard.raw")
                                           : std::vector<uint8_t>();
    playback.heard.resize(bytes.size() / 2);
    std::memcpy(playback.heard.data(), bytes.data(), playback.heard.size() * 2);
    return playback;
}

class PortablePlayerRun : public ::testing::Test {
  protected:
    test::TempDir dir;

    void SetUp() override {
        SKIP_WITHOUT_PORTABLE_PLAYER();
        const std::string reason = test::bareRootUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
    }
};

// The playable pack makes by default, run in a root with nothing of this system but the C
// library and the desktop's GL, X11 and sound clients, shows the system-linked player's
// frame pixel for pixel (same software renderer) and plays the music at the same level. The
// system-linked playable does not even start there. It has the display to itself
// (cmake/SerialTests.cmake), since the screen is grabbed whole.
TEST_F(PortablePlayerRun, PlaysInABareRootLikeTheSystemLinkedPlayer) {
    const auto project = dir / "project";
    writeComparedProject(project);
    const std::string tool = test::builtExecutable("beatline").string();
    ASSERT_EQ(test::run({tool, "pack", project.string(), "-o", (dir / "portable").string()}), 0);
    ASSERT_EQ(test::run({tool, "pack", project.string(), "-o", (dir / "system-linked").string(), "--player",
                         test::builtExecutable("beatline-player-stripped").string()}),
              0);
    const std::vector<uint8_t> player = readFileBytes(portablePlayer());
    const std::vector<uint8_t> playable = readFileBytes(dir / "portable");
    ASSERT_GT(playable.size(), player.size());
    EXPECT_TRUE(std::equal(player.begin(), player.end(), playable.begin())) << "pack used another player";

    const Playback portable =
        play(test::inBareRoot({(dir / "portable").string()}, dir.path(), kDiskAudio), dir.path());
    EXPECT_EQ(portable.status, 0) << portable.output;
    EXPECT_NE(portable.output.find("OpenGL version: "), std::string::npos) << portable.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "crash.txt")) << test::readText(dir / "crash.txt");

    std::vector<std::string> systemLinkedCommand = {"env"};
    systemLinkedCommand.insert(systemLinkedCommand.end(), kDiskAudio.begin(), kDiskAudio.end());
    systemLinkedCommand.push_back((dir / "system-linked").string());
    const Playback systemLinked = play(systemLinkedCommand, dir.path());
    EXPECT_EQ(systemLinked.status, 0) << systemLinked.output;

    ASSERT_GT(portable.frame.width, 0) << "the portable player's picture never showed:\n" << portable.output;
    ASSERT_GT(systemLinked.frame.width, 0) << "the system-linked player's picture never showed";
    // The bar has grown to its full width: both frames are beat 4's.
    for (const test::Screen* frame : {&portable.frame, &systemLinked.frame}) {
        const uint8_t* barEnd = frame->pixel(frame->width - 2, frame->height - 3);
        EXPECT_TRUE(barEnd[0] > 200 && barEnd[2] < 80)
            << int(barEnd[0]) << "," << int(barEnd[1]) << "," << int(barEnd[2]);
    }
    ASSERT_EQ(portable.frame.width, systemLinked.frame.width);
    ASSERT_EQ(portable.frame.height, systemLinked.frame.height);
    size_t differing = 0;
    for (size_t i = 0; i < portable.frame.rgb.size(); i += 3)
        differing += std::memcmp(&portable.frame.rgb[i], &systemLinked.frame.rgb[i], 3) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "pixels differ between the portable and the system-linked player";

    // The same music at the same level, played through: the energy of everything heard
    // agrees within 2 %. (Sample for sample they differ: where the music starts among the
    // device's first frames, and the last bits of the mixer's float arithmetic, are not
    // the same in the two builds.)
    const auto energy = [](const std::vector<int16_t>& samples) {
        double sum = 0;
        for (const int16_t sample : samples)
            sum += double(sample) * sample;
        return sum;
    };
    const double systemEnergy = energy(systemLinked.heard);
    ASSERT_GT(systemEnergy, 0) << "the system-linked player played silence";
    EXPECT_NEAR(energy(portable.heard) / systemEnergy, 1.0, 0.02)
        << portable.heard.size() << " and " << systemLinked.heard.size() << " samples heard";

    // The system-linked playable needs this system's libraries, which the root lacks.
    EXPECT_NE(test::run(test::inBareRoot({(dir / "system-linked").string()}, dir.path()), dir.path(),
                        dir / "refused.txt"),
              0);
    EXPECT_NE(test::readText(dir / "refused.txt").find("error while loading shared libraries"),
              std::string::npos)
        << test::readText(dir / "refused.txt");
}

} // namespace
