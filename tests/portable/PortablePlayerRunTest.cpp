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
#include <optional>
#include <random>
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

// Noise, the same in both channels: unlike a tone, it lines up with itself at one offset only.
std::vector<int16_t> noiseFrames(int frames) {
    std::minstd_rand random(871);
    std::uniform_int_distribution<int> level(-9000, 9000);
    std::vector<int16_t> samples;
    for (int frame = 0; frame < frames; ++frame)
        samples.insert(samples.end(), 2, int16_t(level(random)));
    return samples;
}

// The project both players get: the captioned picture, with WAV music (decoded by
// SDL_mixer itself in both, unlike MP3, which Debian's mixer gives to another decoder).
void writeComparedProject(const std::filesystem::path& project) {
    Json document = test::captionedPicture(project, kPictureShader, "glibc 2.28 + libc++", kEndBeat);
    document.erase("music");
    const std::vector<uint8_t> music = test::wavFile(noiseFrames(kMusicFrames));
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

// The stretches of sound in a recording (the loading screen's jingle, the music), as
// [first, end) sample indices, split where it is silent for more than 50 ms.
std::vector<std::pair<size_t, size_t>> soundsHeard(const std::vector<int16_t>& heard) {
    constexpr size_t kGap = 2 * 2205;
    std::vector<std::pair<size_t, size_t>> sounds;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (heard[i] == 0) continue;
        if (sounds.empty() || i - sounds.back().second > kGap)
            sounds.emplace_back(i, i + 1);
        else
            sounds.back().second = i + 1;
    }
    return sounds;
}

// Two recordings of one sound, lined up.
struct SoundPair {
    size_t compared;       // samples in both
    size_t shorter;        // samples of the shorter recording
    int largestDifference; // between two samples lined up
};

// Lines the sound `a` up with `b` where they agree best near their starts, and compares them.
SoundPair lineUp(const int16_t* a, size_t aLength, const int16_t* b, size_t bLength) {
    constexpr ptrdiff_t kSearch = 3000, kFrom = 8000, kWindow = 4000;
    SoundPair pair{0, std::min(aLength, bLength), 1 << 16};
    if (aLength < size_t(kFrom + kSearch + kWindow) || bLength < size_t(kFrom + kWindow)) return pair;
    ptrdiff_t best = 0;
    double bestScore = -1.0;
    for (ptrdiff_t offset = -kSearch; offset <= kSearch; offset += 2) { // whole frames
        double score = 0.0;
        for (ptrdiff_t i = 0; i < kWindow; i += 4)
            score += double(a[kFrom + offset + i]) * b[kFrom + i];
        if (score > bestScore) bestScore = score, best = offset;
    }
    // a[i + best] is b[i]
    const ptrdiff_t first = std::max<ptrdiff_t>(0, -best);
    const ptrdiff_t end = std::min<ptrdiff_t>(ptrdiff_t(bLength), ptrdiff_t(aLength) - best);
    pair.compared = size_t(std::max<ptrdiff_t>(0, end - first));
    pair.largestDifference = 0;
    for (ptrdiff_t i = first; i < end; ++i)
        pair.largestDifference = std::max(pair.largestDifference, std::abs(a[i + best] - b[i]));
    return pair;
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
// frame pixel for pixel (same software renderer) and plays the same sound sample for sample. The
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

    // The same sounds: the loading screen's jingle and the music, each lined up by where
    // its noise agrees best (the silence before each depends on the moment it started),
    // the music sample for sample, the jingle within the last bit of the resampler's float
    // arithmetic.
    const auto portableSounds = soundsHeard(portable.heard);
    const auto systemSounds = soundsHeard(systemLinked.heard);
    ASSERT_EQ(portableSounds.size(), 2u) << "sounds heard from the portable player";
    ASSERT_EQ(systemSounds.size(), 2u) << "sounds heard from the system-linked player";
    for (size_t sound = 0; sound < 2; ++sound) {
        SCOPED_TRACE(sound == 0 ? "the jingle" : "the music");
        const auto [aFirst, aEnd] = portableSounds[sound];
        const auto [bFirst, bEnd] = systemSounds[sound];
        const SoundPair pair =
            lineUp(&portable.heard[aFirst], aEnd - aFirst, &systemLinked.heard[bFirst], bEnd - bFirst);
        EXPECT_GT(pair.compared, pair.shorter * 9 / 10) << "the two recordings do not line up";
        EXPECT_LE(pair.largestDifference, sound == 0 ? 1 : 0)
            << "of " << pair.compared << " samples lined up";
    }
    EXPECT_GT(portableSounds[1].second - portableSounds[1].first, size_t(2 * 44100 * 8))
        << "less than 8 s of music heard";

    // The system-linked playable needs this system's libraries, which the root lacks.
    EXPECT_NE(test::run(test::inBareRoot({(dir / "system-linked").string()}, dir.path()), dir.path(),
                        dir / "refused.txt"),
              0);
    EXPECT_NE(test::readText(dir / "refused.txt").find("error while loading shared libraries"),
              std::string::npos)
        << test::readText(dir / "refused.txt");
}

} // namespace
