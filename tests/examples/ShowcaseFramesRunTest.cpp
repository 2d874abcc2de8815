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

INSTANTIATE_TEST_SUITE_P(Showcase, ShowcaseFrames, ::testing::ValuesIn(kStretches),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
