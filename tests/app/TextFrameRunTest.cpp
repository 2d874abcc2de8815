/*
 * Builds a one-caption production, captures a single frame of it with the command-line tool, and
 * checks that the caption's area holds glyph-like coverage rather than a filled box. It then runs
 * the packed player and waits until a screen grab matches that capture exactly. textProduction
 * writes every file the project refers to, readPng turns the capture into a test::Screen, and
 * differingPixels compares two such images. The grabs start only after the player logs its music
 * warning, which shows it is running.
 */
#include "content/Base64.h"
#include "content/WholeFile.h"
#include "tests/support/Deadline.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/Shaders.h"
#include "tests/support/TempDir.h"

#include <SDL_image.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// Where the text's texture lands, in pixels from the bottom left, at its own size:
// placed by textureSize, which reads 0 x 0 for a texture that was never made.
constexpr int kLeft = 100, kBottom = 100, kTextWidth = 600, kTextHeight = 80;

// Paints each pixel with the font texture's alpha, only inside a rectangle starting at (100, 100)
// as large as the texture. These constants repeat kLeft and kBottom, so changing one means
// changing both. The y flip puts the texture's first row at the top of the rectangle.
const std::string kTextShader = std::string(test::kFragmentPrelude) + R"(uniform sampler2D tex;
void main() {
    vec2 uv = (gl_FragCoord.xy - vec2(100.0, 100.0)) / vec2(textureSize(tex, 0));
    bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThan(uv, vec2(1.0)));
    float coverage = inside ? texture(tex, vec2(uv.x, 1.0 - uv.y)).a : 0.0;
    fragColor = vec4(vec3(coverage), 1.0);
}
)";

// One line of text, shown for ever; music that does not decode says when the player plays.
Json textProduction(const std::filesystem::path& project) {
    const std::vector<uint8_t> font = readFileBytes(test::testdata("fonts/DejaVuSansMono.ttf"));
    std::filesystem::create_directories(project / "resources");
    writeWholeFile((project / "resources/DejaVuSansMono.ttf").string(), font.data(), font.size());
    writeWholeFile((project / "resources/quad.vert").string(), test::kQuadVertex,
                   std::strlen(test::kQuadVertex));
    writeWholeFile((project / "resources/text.frag").string(), kTextShader.data(), kTextShader.size());
    Json document = test::emptyProduction(20000.0);
    // Five thousand repeated bytes that the player cannot decode as music; its warning about them
    // is what the test waits for.
    document["music"] = encodeBase64(std::vector<uint8_t>(5000, 0x5a));
    document["fonts"] =
        Json::parse(R"([{"filename": "resources/DejaVuSansMono.ttf", "name": "mono", "ptsize": 48}])");
    // The size matches kTextWidth by kTextHeight, so textureSize in the shader spans exactly the
    // rectangle the test inspects.
    document["font_textures"] = Json::array({{{"name", "caption"},
                                              {"width", kTextWidth},
                                              {"height", kTextHeight},
                                              {"font", "mono"},
                                              {"center", false}}});
    document["shaders"] = Json::parse(R"([{"vertex_shader_filename": "resources/quad.vert",
        "fragment_shader_filename": "resources/text.frag", "uniform_defs": []}])");
    document["effects"] =
        Json::parse(R"([{"name": "caption", "program": "resources/text.frag", "textures": [],
        "effects": [], "font_textures": ["caption"], "feedback": false, "screen_texture": false}])");
    document["events"] =
        Json::parse(R"([{"name": "caption", "type": 1, "effect": "caption", "start_beat": 0.0,
        "end_beat": 30000.0, "visible": "true", "control_points": {"caption": {"mode": 0, "repeat": false,
        "control_points": [{"beat": 0.0, "text": "Glyphs, not a box"}]}}}])");
    return document;
}

// Returns an empty Screen when loading fails; differingPixels then reports it as different from
// any non-empty image. Copying each row by pitch drops row padding and leaves three packed bytes
// per pixel.
test::Screen readPng(const std::filesystem::path& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return {};
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    test::Screen image{surface->w, surface->h, {}};
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        image.rgb.insert(image.rgb.end(), row, row + surface->w * 3);
    }
    SDL_FreeSurface(surface);
    return image;
}

// Counts pixels, not bytes, by comparing whole RGB triples; images of different sizes give
// SIZE_MAX, so they never count as equal.
size_t differingPixels(const test::Screen& a, const test::Screen& b) {
    if (a.rgb.size() != b.rgb.size()) return SIZE_MAX;
    size_t count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        count += std::memcmp(&a.rgb[i], &b.rgb[i], 3) != 0;
    return count;
}

// A text production's frame shows glyphs, not a box, and the player and capture draw
// it alike, pixel for pixel.
TEST(TextFrameRun, PlayerAndCaptureShowTheSameGlyphs) {
    test::TempDir dir;
    ASSERT_EQ(test::packProject(dir / "project", textProduction(dir / "project"), dir / "production"), 0);
    const std::string tool = test::builtExecutable("beatline").string();
    // Renders only the frame chosen by --from 5 --to 5; its file is still numbered from zero.
    ASSERT_EQ(test::run({tool, "capture", "production", "-o", "frames", "--size", "1920x1080", "--from", "5",
                         "--to", "5"},
                        dir.path(), dir / "capture.txt"),
              0)
        << test::readText(dir / "capture.txt");
    const test::Screen captured = readPng(dir / "frames/frame-000000.png");
    ASSERT_EQ(captured.width, 1920);

    // PNG rows run from the top, so the rectangle 100 pixels above the bottom spans rows 900 to
    // 979 and columns 100 to 699. Of its 48000 pixels, more than 1000 must be bright and more than
    // 10000 dark, which a filled box would fail.
    size_t lit = 0, unlit = 0;
    for (int y = 1080 - kBottom - kTextHeight; y < 1080 - kBottom; ++y)
        for (int x = kLeft; x < kLeft + kTextWidth; ++x) {
            lit += captured.pixel(x, y)[0] > 160;
            unlit += captured.pixel(x, y)[0] < 32;
        }
    EXPECT_GT(lit, 1000u) << "no glyphs";
    EXPECT_GT(unlit, 10000u) << "a box, not glyphs";
    // (99, 979) lies just left of the rectangle's bottom row.
    EXPECT_EQ(captured.pixel(kLeft - 1, 1080 - kBottom - 1)[0], 0) << "light outside the text";

    // stdbuf -oL line-buffers the player's output, so the warning reaches player.txt as soon as it
    // is printed.
    test::Process player({"stdbuf", "-oL", (dir / "production").string()}, dir.path(), dir / "player.txt");
    ASSERT_TRUE(player.waitForOutput("Cannot decode the music", 120s));
    test::Screen shown;
    // Grabs again until every pixel matches or 60 s pass; shown keeps the last grab for the
    // failure message.
    const bool same = test::waitUntil(
        [&] {
            shown = test::grabScreen(dir / "screen.ppm");
            return differingPixels(shown, captured) == 0;
        },
        60s);
    EXPECT_TRUE(same) << differingPixels(shown, captured) << " pixels differ from the capture";
    player.signal(SIGINT);
    EXPECT_EQ(player.wait(30s), 128 + SIGINT);
}

} // namespace
