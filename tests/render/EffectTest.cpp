/*
 * Tests that effects keep their references to textures, programs, input effects, font textures and
 * a scene through both the binary package form and the JSON project form, and that references
 * naming nothing are dropped with one warning each. The add helpers append objects to the Demo's
 * owning collections and hand back raw pointers, which sampleDemo wires into a small graph.
 * expectSampleGraph checks that graph by collection index, so reading must keep each collection's
 * order. Package tests write with test::recordOf and read through PackageIn, while project tests
 * go through toJson, SideFiles and the Json constructor.
 */
#include "content/ContentError.h"
#include "content/Json.h"
#include "production/Demo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include "tests/support/Records.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// The twelve bytes are not image data; these tests only use the texture's name and its identity as
// a pointer target.
Texture* addTexture(Demo& demo, const std::string& name) {
    const uint8_t bytes[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // The returned pointer stays valid after later push_backs because the unique_ptr owns a heap
    // object that does not move when the vector grows.
    demo.textures.push_back(std::make_unique<Texture>(name, bytes, sizeof(bytes)));
    return demo.textures.back().get();
}

// The fragment filename is what an effect's "program" key names in the project form, so it must be
// unique among programs for lookups to land on the right one.
ShaderProgram* addProgram(Demo& demo, const std::string& fragmentFilename) {
    auto program = std::make_unique<ShaderProgram>();
    program->fragment_shader_filename = fragmentFilename;
    program->fragment_shader_source = "#version 150\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    demo.shaders.push_back(std::move(program));
    return demo.shaders.back().get();
}

Effect* addEffect(Demo& demo, const std::string& name, ShaderProgram* program) {
    // The two pointer arguments are null and both flags false; callers set textures, inputs and
    // flags on the returned effect afterwards.
    demo.effects.push_back(std::make_unique<Effect>(name, program, nullptr, nullptr, false, false));
    return demo.effects.back().get();
}

// A 16 x 8 size is enough for these graph tests; no text is drawn here.
FontTexture* addFontTexture(Demo& demo, const std::string& name, Font* font) {
    auto text = std::make_unique<FontTexture>();
    text->name = name;
    text->width = 16;
    text->height = 8;
    text->font = font;
    demo.font_textures.push_back(std::move(text));
    return demo.font_textures.back().get();
}

// Two effects, one the input of the other, over two programs, two textures and two font
// textures; the scene references are kept as read until that class exists.
Demo sampleDemo() {
    Demo demo;
    Texture* noise = addTexture(demo, "resources/noise.png");
    Texture* logo = addTexture(demo, "resources/logo.png");
    ShaderProgram* blurProgram = addProgram(demo, "resources/blur.frag");
    ShaderProgram* glowProgram = addProgram(demo, "resources/glow.frag");
    // blur is added before glow, so glow's input effect sits earlier in the collection than glow
    // itself.
    Effect* blur = addEffect(demo, "blur", blurProgram);
    blur->textures = {noise, logo};
    blur->feedback = true;
    Effect* glow = addEffect(demo, "glow", glowProgram);
    glow->textures = {logo};
    glow->effects = {blur};
    glow->screen_texture = true;
    demo.fonts.push_back(std::make_unique<Font>());
    demo.fonts[0]->name = "sans";
    demo.fonts[0]->filename = "resources/sans.ttf";
    glow->font_textures = {addFontTexture(demo, "title", demo.fonts[0].get()),
                           addFontTexture(demo, "credits", demo.fonts[0].get())};
    demo.scenes.push_back(std::make_unique<Scene>());
    demo.scenes[0]->name = "city";
    glow->scene = demo.scenes[0].get();
    // Music gets a three-byte buffer so the package carries a music record alongside the graph.
    demo.music = std::make_shared<const ByteBuffer>(std::vector<uint8_t>{1, 2, 3});
    return demo;
}

// Sizes are ASSERTed before indexing so a short collection ends the check instead of reading out
// of range.
void expectSampleGraph(const Demo& demo) {
    ASSERT_EQ(demo.effects.size(), 2u);
    ASSERT_EQ(demo.textures.size(), 2u);
    ASSERT_EQ(demo.shaders.size(), 2u);
    const Effect& blur = *demo.effects[0];
    const Effect& glow = *demo.effects[1];
    EXPECT_EQ(blur.program, demo.shaders[0].get());
    EXPECT_EQ(blur.textures, (std::vector<Texture*>{demo.textures[0].get(), demo.textures[1].get()}));
    EXPECT_TRUE(blur.feedback);
    EXPECT_FALSE(blur.screen_texture);
    EXPECT_EQ(glow.program, demo.shaders[1].get());
    EXPECT_EQ(glow.textures, std::vector<Texture*>{demo.textures[1].get()});
    EXPECT_EQ(glow.effects, std::vector<Effect*>{demo.effects[0].get()});
    EXPECT_TRUE(glow.screen_texture);
    ASSERT_EQ(demo.font_textures.size(), 2u);
    EXPECT_EQ(glow.font_textures,
              (std::vector<FontTexture*>{demo.font_textures[0].get(), demo.font_textures[1].get()}));
    ASSERT_EQ(demo.scenes.size(), 1u);
    EXPECT_EQ(glow.scene, demo.scenes[0].get());
    // A missing scene must come back as null rather than pointing at the only scene.
    EXPECT_EQ(blur.scene, nullptr);
}

TEST(Effect, PackageRoundTripKeepsTheReferenceGraph) {
    const std::vector<uint8_t> bytes = test::recordOf(sampleDemo());
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    PackageIn in(bytes);
    // The reading constructor reports progress through this callback, whose calls are recorded to
    // count them.
    const Demo read(in, [&](uint64_t r, uint64_t t) { frames.emplace_back(r, t); });
    expectSampleGraph(read);
    // Eleven calls for this demo, the last passing 10 for both values.
    EXPECT_EQ(frames.size(), 11u);
    EXPECT_EQ(frames.back(), (std::pair<uint64_t, uint64_t>{10, 10}));
    // Writing the read demo again must give the same bytes, so ids are assigned the same way each
    // time.
    EXPECT_EQ(test::recordOf(read), bytes);
}

TEST(Effect, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> bytes = test::recordOf(sampleDemo());
    // The lambda only constructs a Demo from the given input; the helper decides which inputs it
    // passes and what counts as failing.
    test::expectEveryTruncationFails(bytes, [](PackageIn& in) { Demo(in, LoadingProgress()); });
}

TEST(Effect, ProjectFormNamesEveryReference) {
    const Demo original = sampleDemo();
    test::TempDir dir;
    const SideFiles files(dir.path());
    // Dumping and reparsing makes the comparison see what a written project file would hold; side
    // files go into the temporary directory.
    const Json value = Json::parse(original.toJson(&files).dump());
    // Every reference is written as a name: textures by their name, the program by its fragment
    // filename, and input effects, font textures and the scene by their names.
    EXPECT_EQ(value["effects"][1], Json::parse(R"({"name": "glow", "textures": ["resources/logo.png"],
        "effects": ["blur"], "font_textures": ["title", "credits"], "program": "resources/glow.frag",
        "feedback": false, "screen_texture": true, "scene": "city"})"));
    // A null scene is left out of the object rather than written as a value.
    EXPECT_FALSE(jsonHas(value["effects"][0], "scene"));

    const Demo read(value, files, LoadingProgress());
    expectSampleGraph(read);
    // Comparing both demos without side files checks the reread graph serializes the same as the
    // original.
    EXPECT_EQ(read.toJson(nullptr), original.toJson(nullptr));
}

TEST(Effect, ReferencesToNothingAreLeftOutWithOneLineEach) {
    // "lonely" names one existing texture and four things that do not exist; "plain" has no keys
    // at all and must load without any warning.
    const Json value = Json::parse(R"({"music": "", "effects": [
        {"name": "lonely", "textures": ["resources/a.png", "resources/gone.png"], "effects": ["nobody"],
         "font_textures": ["untitled"], "program": "resources/none.frag"},
        {"name": "plain"}],
        "textures": [{"name": "resources/a.png", "image_buffer": ""}]})");
    const test::LogCapture log;
    const Demo demo(value, SideFiles::none(), LoadingProgress());
    const std::vector<std::string> out = log.texts(LogLevel::Warning, "render");
    const Effect& lonely = *demo.effects[0];
    EXPECT_EQ(lonely.textures, std::vector<Texture*>{demo.textures[0].get()});
    EXPECT_TRUE(lonely.effects.empty());
    EXPECT_TRUE(lonely.font_textures.empty());
    EXPECT_EQ(lonely.program, nullptr);
    // The warnings come in the order input effects, textures, font textures, program, not in the
    // order the keys appear in the JSON; a missing program is worded differently because the
    // effect then draws nothing.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "Effect \"lonely\": no input effect named \"nobody\"; left out",
                       "Effect \"lonely\": no texture named \"resources/gone.png\"; left out",
                       "Effect \"lonely\": no font texture named \"untitled\"; left out",
                       "Effect \"lonely\": no program named \"resources/none.frag\"; it draws nothing"}));
    EXPECT_EQ(log.records().size(), out.size()) << "nothing else is reported";

    // In a package, an object outside the collections is written as id 0, which names nothing.
    Demo outside;
    // stray is not in outside.textures, so the package has no id for it and writes 0.
    Texture stray("stray", nullptr, 0);
    addEffect(outside, "lonely", nullptr)->textures = {&stray};
    const std::vector<uint8_t> bytes = test::recordOf(outside);
    PackageIn in(bytes);
    const test::LogCapture readLog;
    const Demo read(in, LoadingProgress());
    EXPECT_EQ(readLog.records(),
              (std::vector<test::LogRecord>{
                  {LogLevel::Warning, "render", "Effect \"lonely\": no texture with id 0; left out"}}));
    // The effect still loads; only the reference to id 0 is dropped.
    EXPECT_TRUE(read.effects[0]->textures.empty());
}

// Two effects named "twin" must each keep their own texture list, so texture resolution happens
// per effect object rather than through a name lookup of the effect.
TEST(Effect, EffectsSharingANameEachResolveTheirOwnReferences) {
    const Json value = Json::parse(R"({"music": "", "effects": [
        {"name": "twin", "textures": ["resources/a.png"]},
        {"name": "twin", "textures": ["resources/b.png"]},
        {"name": "user", "effects": ["twin"]}],
        "textures": [{"name": "resources/a.png", "image_buffer": ""},
                     {"name": "resources/b.png", "image_buffer": ""}]})");
    const Demo demo(value, SideFiles::none(), LoadingProgress());
    EXPECT_EQ(demo.effects[0]->textures, std::vector<Texture*>{demo.textures[0].get()});
    EXPECT_EQ(demo.effects[1]->textures, std::vector<Texture*>{demo.textures[1].get()});
    // A lookup by name finds the later one.
    EXPECT_EQ(demo.effects[2]->effects, std::vector<Effect*>{demo.effects[1].get()});
}

} // namespace
