#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <SDL_image.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// A decoded PNG as RGB rows, top row first.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Pixels readPng(const std::filesystem::path& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return {};
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    Pixels pixels{surface->w, surface->h, {}};
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        pixels.rgb.insert(pixels.rgb.end(), row, row + surface->w * 3);
    }
    SDL_FreeSurface(surface);
    return pixels;
}

size_t differingPixels(const Pixels& a, const Pixels& b) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++count;
    return count;
}

// The example's 3D parts, captured small: the stage and the Fox finale. The references
// under tests/data/showcase-frames were captured with the same commands (see the README
// there); a change to how scenes draw that is meant to keep the picture must keep
// every pixel.
struct Stretch {
    const char* name;
    const char* from;
    const char* to;
    int frames; // at 1 fps and 120 bpm: one every second beat
};
constexpr Stretch kStretches[] = {{"stage", "104", "110", 4}, {"fox", "136", "142", 4}};

class ShowcaseFrames : public ::testing::TestWithParam<Stretch> {};

TEST_P(ShowcaseFrames, MatchTheirReferencesExactly) {
    const Stretch& stretch = GetParam();
    test::TempDir dir;
    test::Process capture({test::builtExecutable("beatline").string(), "capture",
                           std::string(BEATLINE_SOURCE_DIR) + "/examples/showcase", "-o", "frames", "--size",
                           "320x180", "--fps", "1", "--from", stretch.from, "--to", stretch.to},
                          dir.path(), dir / "capture.txt");
    ASSERT_EQ(capture.wait(900s), 0) << test::readText(dir / "capture.txt");

    const auto references = test::testdata("showcase-frames") / stretch.name;
    for (int i = 0; i < stretch.frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame-%06d.png", i);
        SCOPED_TRACE(std::string(stretch.name) + "/" + name);
        const Pixels expected = readPng(references / name);
        const Pixels got = readPng(dir / "frames" / name);
        ASSERT_EQ(expected.width, 320);
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        EXPECT_EQ(differingPixels(got, expected), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "frames" / "frame-000004.png"));
}

// A capture split into two beat ranges, rendered apart and joined as the README shows,
// equals the capture of the whole range: every frame, and the soundtrack sample for sample.
// The split falls on the Fox finale's beat 140, where the music-reactive sky and the Fox's
// shadow once depended on where the capture started.
TEST(ShowcaseSplit, TwoHalvesJoinedEqualTheWhole) {
    test::TempDir dir;
    auto captureRange = [&](const char* out, const char* from, const char* to) {
        test::Process capture({test::builtExecutable("beatline").string(), "capture",
                               std::string(BEATLINE_SOURCE_DIR) + "/examples/showcase", "-o", out, "--size",
                               "160x90", "--fps", "4", "--shadow-size", "512", "--from", from, "--to", to},
                              dir.path(), dir / (std::string(out) + ".txt"));
        return capture.wait(900s);
    };
    ASSERT_EQ(captureRange("whole", "138", "141"), 0) << test::readText(dir / "whole.txt");
    ASSERT_EQ(captureRange("first", "138", "139.99"), 0) << test::readText(dir / "first.txt");
    ASSERT_EQ(captureRange("second", "140", "141"), 0) << test::readText(dir / "second.txt");

    // At 4 fps and 120 bpm a frame every half beat: 138 to 139.5, then 140 to 141.
    const std::vector<std::filesystem::path> joined = {
        dir / "first/frame-000000.png", dir / "first/frame-000001.png",  dir / "first/frame-000002.png",
        dir / "first/frame-000003.png", dir / "second/frame-000000.png", dir / "second/frame-000001.png",
        dir / "second/frame-000002.png"};
    EXPECT_FALSE(std::filesystem::exists(dir / "first/frame-000004.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "whole/frame-000007.png"));
    for (size_t i = 0; i < joined.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame-%06zu.png", i);
        SCOPED_TRACE(name);
        const Pixels whole = readPng(dir / "whole" / name);
        const Pixels part = readPng(joined[i]);
        ASSERT_EQ(whole.width, 160);
        ASSERT_EQ(part.width, whole.width);
        EXPECT_EQ(differingPixels(part, whole), 0u);
    }

    // The soundtracks joined by ffmpeg's concat demuxer, as raw samples.
    test::writeTextFile(dir / "parts.txt", "file 'first/soundtrack.wav'\nfile 'second/soundtrack.wav'\n");
    auto raw = [&](const std::vector<std::string>& input, const std::string& out) {
        std::vector<std::string> command = {"ffmpeg", "-loglevel", "error", "-nostdin"};
        command.insert(command.end(), input.begin(), input.end());
        command.insert(command.end(), {"-f", "s16le", "-c:a", "pcm_s16le", (dir / out).string()});
        EXPECT_EQ(test::run(command, dir.path()), 0) << out;
        return test::readText(dir / out);
    };
    const std::string whole = raw({"-i", (dir / "whole/soundtrack.wav").string()}, "whole.raw");
    const std::string parts =
        raw({"-f", "concat", "-safe", "0", "-i", (dir / "parts.txt").string()}, "parts.raw");
    EXPECT_EQ(whole.size(), size_t(7) * 44100 / 4 * 4); // seven frames of 16-bit stereo
    EXPECT_TRUE(parts == whole) << "the joined soundtrack differs from the whole one";
    EXPECT_EQ(raw({"-i", (dir / "first/soundtrack.wav").string()}, "first.raw").size(),
              size_t(4) * 44100 / 4 * 4);
}

INSTANTIATE_TEST_SUITE_P(Showcase, ShowcaseFrames, ::testing::ValuesIn(kStretches),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
