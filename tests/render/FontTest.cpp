/*
 * Tests fonts and font textures: reading them from project JSON with inline base64 font bytes,
 * round trips through the package and through side files, lenient parsing of font texture keys,
 * one warning line per problem, and a fatal error for a missing side file. The sample pairs a real
 * font from the test data with a font whose bytes cannot be opened, whose handle stays null while
 * its font texture still loads. Tests that open fonts call TTF_Init first. makeTextPicture and
 * showText are used to check that surfaces are made at the declared size and that text actually
 * puts ink on them.
 */
#include "content/Base64.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "content/WholeFile.h"
#include "production/Demo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// Both the font's filename in the sample and the path, relative to the side-file directory, where
// its bytes are expected.
const char* const kFontFile = "resources/fonts/DejaVuSansMono.ttf";

std::vector<uint8_t> packageOf(const Demo& demo) {
    PackageOut out;
    demo.toBinary(out);
    return out.bytes;
}

std::vector<uint8_t> fontBytes() {
    return readFileBytes(test::testdata("fonts/DejaVuSansMono.ttf"));
}

// A font named unlike its file, two font textures on it and one on a font of junk bytes.
Json sampleProject() {
    Json project = Json::parse(R"({"music": "", "fonts": [
        {"name": "mono", "filename": "resources/fonts/DejaVuSansMono.ttf", "ptsize": 16},
        {"name": "junk", "filename": "resources/junk.ttf", "ptsize": 16, "font_buffer": "anVuaw=="}],
        "font_textures": [
        {"name": "title", "width": 512, "height": 128, "font": "mono", "center": true, "chars_per_beat": 4},
        {"name": "body", "width": 256, "height": 64, "font": "mono"},
        {"name": "broken", "width": 8, "height": 8, "font": "junk", "chars_per_beat": -1}]})");
    // The real font's bytes are read from the test data at run time and placed inline as base64 on
    // the first font only.
    project["fonts"][0]["font_buffer"] = encodeBase64(fontBytes());
    return project;
}

// body sets neither center nor chars_per_beat, so it checks the defaults false and -1.
void expectSampleGraph(const Demo& demo) {
    ASSERT_EQ(demo.fonts.size(), 2u);
    ASSERT_EQ(demo.font_textures.size(), 3u);
    const Font& mono = *demo.fonts[0];
    EXPECT_EQ(mono.name, "mono");
    EXPECT_EQ(mono.filename, kFontFile);
    EXPECT_EQ(mono.point_size, 16);
    EXPECT_EQ(mono.font_bytes.bytes, fontBytes());
    const FontTexture& title = *demo.font_textures[0];
    EXPECT_EQ(title.font, &mono);
    EXPECT_EQ(title.width, 512);
    EXPECT_EQ(title.height, 128);
    EXPECT_TRUE(title.center);
    EXPECT_EQ(title.chars_per_beat, 4);
    EXPECT_EQ(demo.font_textures[1]->font, &mono);
    EXPECT_FALSE(demo.font_textures[1]->center);
    EXPECT_EQ(demo.font_textures[1]->chars_per_beat, -1);
    EXPECT_EQ(demo.font_textures[2]->font, demo.fonts[1].get());
    // Every font texture, the one on the unopenable font included, must get a surface of its
    // declared width and height.
    for (const auto& text : demo.font_textures) {
        const TextPicture picture = makeTextPicture(*text);
        ASSERT_NE(picture.surface, nullptr) << text->name;
        EXPECT_EQ(picture.surface->w, text->width);
        EXPECT_EQ(picture.surface->h, text->height);
    }
}

TEST(Font, BothFormsRoundTripFontsAndTheirTextures) {
    TTF_Init();
    const test::LogCapture log; // the junk font's line
    const Demo fromProject(sampleProject(), SideFiles::none(), LoadingProgress());
    expectSampleGraph(fromProject);
    // The real font opens and gets a handle; the junk font keeps a null handle but still loads
    // without an error.
    EXPECT_NE(fromProject.fonts[0]->handle, nullptr);
    EXPECT_EQ(fromProject.fonts[1]->handle, nullptr);

    const std::vector<uint8_t> bytes = packageOf(fromProject);
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    PackageIn in(bytes);
    const Demo fromPackage(in, [&](uint64_t r, uint64_t t) { frames.emplace_back(r, t); });
    expectSampleGraph(fromPackage);
    // Six progress calls for this demo.
    EXPECT_EQ(frames.size(), 6u);
    EXPECT_EQ(packageOf(fromPackage), bytes);

    // With side files, the bytes go to the file named by the filename, not by the name.
    test::TempDir dir;
    const SideFiles files(dir.path());
    const Json written = Json::parse(fromPackage.toJson(&files).dump());
    // With side files there is no font_buffer key; the bytes land in the directory under the
    // filename, not the font's name.
    EXPECT_EQ(written["fonts"][0], Json::parse(R"({"name": "mono", "ptsize": 16,
        "filename": "resources/fonts/DejaVuSansMono.ttf"})"));
    EXPECT_EQ(readFileBytes(dir / kFontFile), fontBytes());
    EXPECT_EQ(written["font_textures"][0], Json::parse(R"({"name": "title", "width": 512, "height": 128,
        "font": "mono", "center": true, "chars_per_beat": 4})"));
    const Demo fromSideFiles(written, files, LoadingProgress());
    expectSampleGraph(fromSideFiles);
    // The side-file round trip must serialize the same as the demo first read from inline bytes.
    EXPECT_EQ(fromSideFiles.toJson(nullptr), fromProject.toJson(nullptr));

    // Every cut in the records; the font's bytes in between are one blob.
    for (size_t length = 0; length < bytes.size(); length += bytes.size() - length < 256 ? 1 : 4099) {
        PackageIn truncated(bytes.data(), length);
        // Any shorter length must throw ContentError rather than yield a partly read demo.
        EXPECT_THROW(Demo(truncated, LoadingProgress()), ContentError) << "truncated to " << length;
    }
}

// The handle reads the font lazily, from bytes the font owns: a package buffer that is
// gone by the time the text is drawn must not matter.
TEST(Font, TextRendersAfterThePackageBytesAreGone) {
    TTF_Init();
    const test::LogCapture log;
    std::unique_ptr<Demo> demo;
    {
        // The demo is read inside this block, so the package bytes and the PackageIn are destroyed
        // before any text is drawn below.
        const Demo original(sampleProject(), SideFiles::none(), LoadingProgress());
        const std::vector<uint8_t> bytes = packageOf(original);
        PackageIn in(bytes);
        demo = std::make_unique<Demo>(in, LoadingProgress());
    }
    const FontTexture& body = *demo->font_textures[1];
    TextPicture picture = makeTextPicture(body);
    showText(picture, body, "Wg\xE9");
    // Each pixel is read as four bytes with the fourth taken as alpha; more than 100 pixels with
    // nonzero alpha means glyphs were drawn.
    const auto* pixels = static_cast<const uint8_t*>(picture.surface->pixels);
    size_t inked = 0;
    for (int i = 0; i < body.width * body.height; ++i)
        inked += pixels[i * 4 + 3] != 0;
    EXPECT_GT(inked, 100u);
}

TEST(Font, FontTextureKeysReadLeniently) {
    struct Case {
        const char* json;
        int32_t width, height, chars_per_beat;
        bool center;
    };
    // A missing chars_per_beat gives -1, while a present but unusable value gives 0: 2.0 reads as
    // 2, but 2.5, the string "2" and 4294967298 all give 0, and center 1 is not taken as true.
    // Width 64.0 reads as 64 and height -3 is kept as is.
    for (const Case& c : {
             Case{R"({"name": "t", "width": 64, "height": 32, "center": true, "chars_per_beat": 2})", 64, 32,
                  2, true},
             Case{R"({"chars_per_beat": 2.0})", 0, 0, 2, false},
             Case{R"({"chars_per_beat": 2.5})", 0, 0, 0, false},
             Case{R"({})", 0, 0, -1, false},
             Case{R"({"chars_per_beat": "2", "center": 1})", 0, 0, 0, false},
             Case{R"({"chars_per_beat": 4294967298, "width": 64.0, "height": -3})", 64, -3, 0, false},
         }) {
        SCOPED_TRACE(c.json);
        // Built straight from JSON with no Demo, so there is no collection to resolve a font
        // against and font stays null.
        const FontTexture text(Json::parse(c.json), SideFiles::none());
        EXPECT_EQ(text.width, c.width);
        EXPECT_EQ(text.height, c.height);
        EXPECT_EQ(text.chars_per_beat, c.chars_per_beat);
        EXPECT_EQ(text.center, c.center);
        EXPECT_EQ(text.font, nullptr);
    }
}

TEST(Font, EachProblemGetsOneLineNamingTheObject) {
    TTF_Init();
    const Json project = Json::parse(R"({"music": "",
        "fonts": [{"name": "junk", "filename": "junk.ttf", "ptsize": 12, "font_buffer": "anVuaw=="},
                  {"name": "tiny", "filename": "tiny.ttf", "ptsize": 0, "font_buffer": ""}],
        "font_textures": [{"name": "orphan", "width": 8, "height": 8, "font": "gone"},
                          {"name": "huge", "width": 8, "height": 100000, "font": "junk"}]})");
    const test::LogCapture log;
    const Demo demo(project, SideFiles::none(), LoadingProgress());
    const std::vector<std::string> lines = log.texts(LogLevel::Warning, "render");
    // Checking both counts proves no record at another level or channel was logged besides the
    // four warnings.
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(log.records());
    ASSERT_EQ(log.records().size(), 4u) << testing::PrintToString(log.records());
    // The first line ends in SDL2_ttf's own reason.
    EXPECT_TRUE(lines[0].starts_with("Font \"junk\" (junk.ttf, 12 pt): cannot open: ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; its texts stay transparent")) << lines[0];
    // A point size of 0 is rejected against the 1 to 2048 range, with its own reason instead of
    // SDL2_ttf's.
    EXPECT_EQ(lines[1],
              "Font \"tiny\" (tiny.ttf, 0 pt): cannot open: point size outside 1 to 2048; its texts "
              "stay transparent");
    EXPECT_EQ(lines[2], "Font texture \"orphan\": no font named \"gone\"; it stays transparent");
    // A height of 100000 exceeds the 1 to 4096 range, so this texture gets no surface at all.
    EXPECT_EQ(lines[3], "Font texture \"huge\": size 8 x 100000 is outside 1 to 4096; it stays transparent");
    EXPECT_EQ(demo.font_textures[0]->font, nullptr);
    EXPECT_EQ(makeTextPicture(*demo.font_textures[1]).surface, nullptr);

    // In a package, a font outside the collections is written as id 0, which names nothing.
    Demo outside;
    // stray is not in outside.fonts, so the package writes its reference as id 0.
    Font stray;
    outside.font_textures.push_back(std::make_unique<FontTexture>());
    outside.font_textures[0]->name = "orphan";
    outside.font_textures[0]->width = outside.font_textures[0]->height = 8;
    outside.font_textures[0]->font = &stray;
    const std::vector<uint8_t> bytes = packageOf(outside);
    PackageIn in(bytes);
    const test::LogCapture readLog;
    const Demo read(in, LoadingProgress());
    EXPECT_EQ(readLog.records(), (std::vector<test::LogRecord>{
                                     {LogLevel::Warning, "render",
                                      "Font texture \"orphan\": no font with id 0; it stays transparent"}}));
    EXPECT_EQ(read.font_textures[0]->font, nullptr);
    // A font texture without a font still gets a surface because its 8 x 8 size is in range.
    EXPECT_NE(makeTextPicture(*read.font_textures[0]).surface, nullptr);
}

// A side file that cannot be found throws ContentError, unlike inline bytes that fail to open,
// which only warn.
TEST(Font, AMissingSideFileIsFatal) {
    test::TempDir dir;
    const Json project =
        Json::parse(R"({"music": "", "fonts": [{"name": "mono", "filename": "resources/gone.ttf"}]})");
    try {
        const Demo demo(project, SideFiles(dir.path()), LoadingProgress());
        FAIL() << "read a font from nowhere";
    } catch (const ContentError& e) {
        // The message must both say the file was not found and name it.
        EXPECT_NE(std::string(e.what()).find("File not found"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("gone.ttf"), std::string::npos) << e.what();
    }
}

} // namespace
