#include "app/Stage.h"
#include "content/Base64.h"
#include "content/Json.h"
#include "content/SideFiles.h"
#include "content/WholeFile.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Shaders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <array>
#include <functional>

using namespace beatline;

namespace {

constexpr const char* kColourFile = "resources/colour.frag";
constexpr const char* kImageFile = "resources/present.png";

std::string solid(const char* rgb) {
    return std::string(test::kFragmentPrelude) + "void main() { fragColor = vec4(" + rgb + ", 1.0); }\n";
}

// One program over the whole picture for the first 100 beats, with an image that an
// edit may break.
std::unique_ptr<Demo> oneEffect(const std::string& fragment, const std::vector<uint8_t>& image) {
    auto demo = std::make_unique<Demo>();
    demo->shaders.push_back(std::make_unique<ShaderProgram>());
    demo->shaders.back()->fragment_shader_filename = kColourFile;
    demo->shaders.back()->fragment_shader_source = fragment;
    demo->textures.push_back(std::make_unique<Texture>(kImageFile, image.data(), image.size()));
    demo->effects.push_back(std::make_unique<Effect>("colour", demo->shaders[0].get(),
                                                     demo->textures[0].get(), nullptr, false, false));
    auto event = std::make_unique<Event>();
    event->type = kEffectEvent;
    event->effect = demo->effects[0].get();
    event->end_beat = 100.0f;
    demo->events.push_back(std::move(event));
    return demo;
}

// A scene showing the model stored as `gltf`, beside the effect of oneEffect.
void addScene(Demo& demo, const std::vector<uint8_t>& gltf) {
    const Json stored = {{"filename", "resources/box.glb"}, {"buffer", encodeBase64(gltf)}};
    demo.models.push_back(std::make_unique<Model>(stored, SideFiles(std::filesystem::path())));
    demo.scenes.push_back(std::make_unique<Scene>());
    demo.scenes[0]->root_node = std::make_unique<Node>();
    demo.scenes[0]->root_node->model = demo.models[0].get();
}

// GL objects of every kind that content makes, by probing names: a context's names are
// small integers given out in order.
std::array<int, 6> glObjectCounts() {
    const std::array<std::function<GLboolean(GLuint)>, 6> probes = {
        [](GLuint n) { return glIsTexture(n); },     [](GLuint n) { return glIsBuffer(n); },
        [](GLuint n) { return glIsProgram(n); },     [](GLuint n) { return glIsShader(n); },
        [](GLuint n) { return glIsFramebuffer(n); }, [](GLuint n) { return glIsVertexArray(n); }};
    std::array<int, 6> counts{};
    for (size_t kind = 0; kind < probes.size(); ++kind)
        for (GLuint name = 1; name < 4096; ++name)
            counts[kind] += probes[kind](name) == GL_TRUE ? 1 : 0;
    return counts;
}

std::vector<uint8_t> rendered(Stage& stage, float beat) {
    auto silence = std::make_unique<SoundAnalysis>();
    std::vector<uint8_t> rgba;
    stage.render(beat, *silence, FrameTarget{&rgba, nullptr});
    return rgba;
}

// The example production, read as a project and as the package made of it, with a
// context current as in the player: neither reading makes a GL object, and the
// stage made from either draws the same frames.
TEST(StageGL, ReadingMakesNoGlObjectAndBothFormsDrawAlike) {
    test::GlContext gl(160, 90);
    TTF_Init();
    const std::string showcase = std::string(BEATLINE_SOURCE_DIR) + "/examples/showcase";
    const std::array<int, 6> before = glObjectCounts();
    auto fromProject = std::make_unique<Demo>(readJsonFile(showcase + "/project.json"), SideFiles(showcase),
                                              LoadingProgress());
    PackageOut out;
    fromProject->toBinary(out);
    PackageIn in(out.bytes);
    auto fromPackage = std::make_unique<Demo>(in, LoadingProgress());
    EXPECT_EQ(glObjectCounts(), before) << "reading made GL objects";

    const StageSettings settings{gl.display(), AudioFormat{}};
    Stage project(std::move(fromProject), settings);
    EXPECT_NE(glObjectCounts(), before) << "the stage makes them";
    Stage package(std::move(fromPackage), settings);
    for (const float beat : {8.0f, 20.0f, 100.0f, 140.0f, 170.0f})
        EXPECT_EQ(rendered(project, beat), rendered(package, beat)) << "beat " << beat;
}

std::unique_ptr<Demo> showcaseProject() {
    const std::string showcase = std::string(BEATLINE_SOURCE_DIR) + "/examples/showcase";
    return std::make_unique<Demo>(readJsonFile(showcase + "/project.json"), SideFiles(showcase),
                                  LoadingProgress());
}

// The example's 3D frames (the stage, then the Fox finale) drawn in one order and in the
// reverse order on two stages: a frame depends on its beat alone, not on what was drawn
// before it.
TEST(StageGL, TheShowcasesFramesDoNotDependOnTheOrderTheyAreDrawnIn) {
    test::GlContext gl(160, 90);
    TTF_Init();
    const StageSettings settings{gl.display(), AudioFormat{}, 512};
    Stage forwards(showcaseProject(), settings);
    Stage backwards(showcaseProject(), settings);
    const std::vector<float> beats = {104.0f, 110.0f, 136.0f, 142.0f};
    std::vector<std::vector<uint8_t>> inOrder;
    for (const float beat : beats)
        inOrder.push_back(rendered(forwards, beat));
    for (size_t i = beats.size(); i-- > 0;)
        EXPECT_EQ(rendered(backwards, beats[i]), inOrder[i]) << "beat " << beats[i];
    EXPECT_NE(inOrder[0], inOrder[1]) << "the frames show something that moves";
}

// Drawing frames, 2D, text (typed, and a clock whose text changes every frame), a group
// that starts a sample, and 3D, writes nothing into the production: its package form is
// the same bytes before and after.
TEST(StageGL, DrawingLeavesTheProductionsPackageBytesAsTheyWere) {
    test::GlContext gl(160, 90);
    TTF_Init();
    Stage stage(showcaseProject(), StageSettings{gl.display(), AudioFormat{}, 512});
    auto packageBytes = [&] {
        PackageOut out;
        stage.production().toBinary(out);
        return out.bytes;
    };
    const std::vector<uint8_t> before = packageBytes();
    for (const float beat : {8.0f, 9.0f, 20.0f, 21.0f, 33.0f, 82.0f, 104.0f, 140.0f, 170.0f})
        rendered(stage, beat);
    EXPECT_TRUE(packageBytes() == before) << "a frame changed a record";
}

// An edit that breaks the program or the image keeps showing what was there, and says
// which file kept its last good version.
TEST(StageGL, ReloadKeepsTheLastGoodProgramAndImage) {
    test::GlContext gl(32, 18);
    const std::vector<uint8_t> png = readFileBytes(test::testdata("images/Minduka_Present_Blue_Pack.png"));
    const StageSettings settings{gl.display(), AudioFormat{}};
    Stage stage(oneEffect(solid("1.0, 0.5, 0.0"), png), settings);
    const std::vector<uint8_t> orange = rendered(stage, 1.0f);
    ASSERT_EQ(orange[0], 255);
    ASSERT_EQ(orange[1], 128);

    const test::LogCapture log;
    const std::string broken =
        std::string(test::kFragmentPrelude) + "void main() { fragColor = vec4(1.0; }\n";
    const std::vector<uint8_t> notAnImage = {'n', 'o', 'p', 'e'};
    const ReloadResult result = stage.reload(oneEffect(broken, notAnImage));
    ASSERT_EQ(result.kept_last_good.size(), 2u);
    EXPECT_EQ(result.kept_last_good[0].rfind(kColourFile, 0), 0u) << result.kept_last_good[0];
    EXPECT_EQ(result.kept_last_good[1].rfind(kImageFile, 0), 0u) << result.kept_last_good[1];
    EXPECT_EQ(rendered(stage, 1.0f), orange) << "the picture changed on a broken edit";
    EXPECT_TRUE(stage.gpu().programs[0].linked);
    EXPECT_TRUE(stage.gpu().textures[0]);
    // The compiler's messages, traced to the file, come before the lines naming what was kept.
    const std::vector<std::string> errors = log.texts(LogLevel::Error, "app");
    const size_t messages = result.compile_messages.size();
    ASSERT_GE(messages, 1u);
    EXPECT_NE(errors[0].find(kColourFile), std::string::npos) << errors[0];
    ASSERT_EQ(errors.size(), messages + 2);
    EXPECT_EQ(errors[messages], result.kept_last_good[0]);

    // A good edit after it shows at once.
    const ReloadResult fixed = stage.reload(oneEffect(solid("0.0, 0.0, 1.0"), png));
    EXPECT_TRUE(fixed.kept_last_good.empty());
    EXPECT_EQ(rendered(stage, 1.0f)[2], 255);
    EXPECT_EQ(rendered(stage, 1.0f)[0], 0);
}

// A model file that no longer parses keeps the scene on the model it showed, uploaded,
// with a line like the others.
TEST(StageGL, ReloadKeepsTheLastGoodModel) {
    test::GlContext gl(32, 18);
    const std::vector<uint8_t> png = readFileBytes(test::testdata("images/Minduka_Present_Blue_Pack.png"));
    const std::vector<uint8_t> box = readFileBytes(test::testdata("gltf/Box/glTF-Binary/Box.glb"));
    const StageSettings settings{gl.display(), AudioFormat{}};
    auto first = oneEffect(solid("1.0, 0.5, 0.0"), png);
    addScene(*first, box);
    Stage stage(std::move(first), settings);

    const test::LogCapture log;
    auto broken = oneEffect(solid("1.0, 0.5, 0.0"), png);
    addScene(*broken, {'n', 'o', 'p', 'e'});
    const ReloadResult result = stage.reload(std::move(broken));
    ASSERT_EQ(result.kept_last_good.size(), 1u);
    EXPECT_EQ(result.kept_last_good[0], "resources/box.glb: cannot be read; showing its last good version");
    EXPECT_EQ(log.texts(LogLevel::Error, "app"), result.kept_last_good);
    const Model& shown = *stage.production().models[0];
    EXPECT_EQ(stage.production().scenes[0]->root_node->model, &shown);
    EXPECT_TRUE(shown.parsed);
    EXPECT_EQ(stage.gpu().models[0].vaos.size(), 1u) << "the kept model lost its buffers";
}

// An edit that leaves a program's texts as they were (a timeline edit) keeps its compiled
// program, uniforms located anew; a changed text compiles.
TEST(StageGL, ReloadCompilesOnlyChangedPrograms) {
    test::GlContext gl(32, 18);
    const std::vector<uint8_t> png = readFileBytes(test::testdata("images/Minduka_Present_Blue_Pack.png"));
    const StageSettings settings{gl.display(), AudioFormat{}};
    const std::string orange = solid("1.0, 0.5, 0.0");
    Stage stage(oneEffect(orange, png), settings);
    const GLuint compiled = stage.gpu().programs[0].gl_program.get();
    const std::vector<uint8_t> before = rendered(stage, 1.0f);

    stage.reload(oneEffect(orange, png));
    const CompiledProgram& kept = stage.gpu().programs[0];
    EXPECT_EQ(kept.gl_program.get(), compiled);
    EXPECT_TRUE(kept.linked);
    EXPECT_TRUE(kept.compile_result.ok());
    EXPECT_EQ(kept.locations.resolution, glGetUniformLocation(compiled, "resolution"));
    EXPECT_EQ(rendered(stage, 1.0f), before);

    stage.reload(oneEffect(solid("0.0, 0.0, 1.0"), png));
    EXPECT_NE(stage.gpu().programs[0].gl_program.get(), 0u);
    EXPECT_EQ(rendered(stage, 1.0f)[2], 255);
    EXPECT_EQ(rendered(stage, 1.0f)[0], 0);
}

} // namespace
