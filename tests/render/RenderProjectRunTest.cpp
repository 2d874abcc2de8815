/*
 * Runs the built beatline tool, and the playable it packs, as separate processes on a small
 * project that SetUp writes. The fixture writes shader and image files into a temporary project
 * folder, describes them in a production document and packs it. Each test then plays the result,
 * unpacks and repacks it, or inspects it with and without GL, and checks the printed text and
 * JSON.
 */
#include "content/WholeFile.h"
#include "render/ShaderProgram.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;
using namespace std::chrono_literals;

namespace {

// Samples the texture across the screen and scales its colour by glow, which the production limits
// to 0..2 with a default of 1.
constexpr const char* kImageShader = R"(#version 150
out vec4 fragColor;
uniform sampler2D tex;
uniform vec2 resolution;
uniform float glow;
void main() {
    vec4 image = texture(tex, gl_FragCoord.xy / resolution);
    fragColor = vec4(image.rgb * glow, 1.0);
}
)";

// A project folder with one image, two programs (one made of the other by an include
// line) and two effects (one the input of the other), packed by the built tool.
class RenderProject : public ::testing::Test {
  protected:
    test::TempDir dir;
    const std::filesystem::path project = dir / "project";
    const std::filesystem::path playable = dir / "playable";

    // The files must be written before packProject reads the project folder. A failed pack stops
    // the test during SetUp.
    void SetUp() override {
        writeSide("resources/quad.vert", ShaderProgram::kDefaultVertexSource);
        writeSide("resources/image.frag", kImageShader);
        // main.frag holds only an include line, so it compiles only once that include is resolved.
        writeSide("resources/main.frag", "#include \"resources/image.frag\"\n");
        std::filesystem::copy_file(test::testdata("images/Minduka_Present_Blue_Pack.png"),
                                   project / "resources/present.png");
        Json document = test::emptyProduction(1.0);
        document["textures"] = Json::parse(R"([{"name": "resources/present.png"}])");
        document["shaders"] = Json::parse(R"([
            {"vertex_shader_filename": "resources/quad.vert",
             "fragment_shader_filename": "resources/image.frag",
             "uniform_defs": [{"name": "glow", "min_val": 0.0, "max_val": 2.0, "default_val": 1.0}]},
            {"vertex_shader_filename": "resources/quad.vert",
             "fragment_shader_filename": "resources/main.frag"}])");
        // main takes present's output as an input and also uses the screen texture. Each effect
        // names its program by the fragment shader's filename.
        document["effects"] = Json::parse(R"([
            {"name": "present", "program": "resources/image.frag", "textures": ["resources/present.png"]},
            {"name": "main", "program": "resources/main.frag", "effects": ["present"],
             "screen_texture": true}])");
        ASSERT_EQ(test::packProject(project, document, playable), 0);
    }

    void writeSide(const std::string& name, const std::string& text) {
        // Creates the parent folders so that nested names under resources can be written.
        std::filesystem::create_directories((project / name).parent_path());
        writeWholeFile((project / name).string(), text.data(), text.size());
    }

    static std::string tool() { return test::builtExecutable("beatline").string(); }
};

TEST_F(RenderProject, PlaysToItsEndWithEveryProgramLinked) {
    // Runs inside the temporary folder, the same place the crash-file check looks.
    test::Process player({playable.string()}, dir.path(), dir / "stdout.txt");
    EXPECT_EQ(player.wait(60s), 0);
    const std::string out = test::readText(dir / "stdout.txt");
    EXPECT_NE(out.find("Renderer: "), std::string::npos) << out;
    // Any of these strings in standard output fails the test; "Renderer: " must appear instead.
    for (const char* problem : {"LINKER ERROR", "ERROR!", "FB Error", "Effect \"", "not found"})
        EXPECT_EQ(out.find(problem), std::string::npos) << problem << " in:\n" << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "crash.txt"));
}

TEST_F(RenderProject, UnpackGivesAProjectThatPacksToTheSameBytes) {
    const auto unpacked = dir / "unpacked";
    ASSERT_EQ(test::run({tool(), "unpack", playable.string(), "-o", unpacked.string()}), 0);
    for (const char* side :
         {"resources/quad.vert", "resources/image.frag", "resources/main.frag", "resources/present.png"})
        EXPECT_EQ(test::readText(unpacked / side), test::readText(project / side)) << side;
    const Json document = readJsonFile(unpacked / "project.json");
    // The unpacked document spells out the fields that main left out, with their empty or false
    // values.
    EXPECT_EQ(document["effects"][1], Json::parse(R"({"name": "main", "program": "resources/main.frag",
        "textures": [], "effects": ["present"], "font_textures": [], "feedback": false,
        "screen_texture": true})"));
    EXPECT_EQ(document["shaders"][0]["uniform_defs"][0]["max_val"], 2.0);

    ASSERT_EQ(test::run({tool(), "pack", unpacked.string(), "-o", (dir / "repacked").string()}), 0);
    // Repacking the unpacked project must give a file identical to the first pack, byte for byte.
    EXPECT_EQ(readFileBytes(dir / "repacked"), readFileBytes(playable));
}

TEST_F(RenderProject, InspectShowsCompileLogsSizesAndInputsByName) {
    ASSERT_EQ(test::run({tool(), "inspect", playable.string(), "--json"}, ".", dir / "inspect.json"), 0);
    const Json collections = readJsonFile(dir / "inspect.json")["collections"];
    ASSERT_EQ(collections["shaders"].size(), 2u);
    EXPECT_EQ(collections["shaders"][0], Json::parse(R"({"name": "resources/image.frag",
        "vertex_shader": "resources/quad.vert", "uniforms": ["glow"], "log": "Compilation successful."})"));
    EXPECT_EQ(collections["shaders"][1]["log"], "Compilation successful.") << "the include is resolved";
    // The texture entry gives the file size in bytes and the decoded size of 128 x 128.
    EXPECT_EQ(collections["textures"][0], Json::parse(R"({"name": "resources/present.png", "size": 13634,
        "width": 128, "height": 128})"));
    EXPECT_EQ(collections["effects"][1], Json::parse(R"({"name": "main", "program": "resources/main.frag",
        "textures": [], "effects": ["present"], "font_textures": [], "feedback": false,
        "screen_texture": true, "scene": null})"));

    ASSERT_EQ(test::run({tool(), "inspect", playable.string()}, ".", dir / "inspect.txt"), 0);
    const std::string text = test::readText(dir / "inspect.txt");
    EXPECT_NE(text.find("effects: [present]"), std::string::npos) << text;
    EXPECT_NE(text.find("Compilation successful."), std::string::npos) << text;
}

// SDL falls back to an offscreen GL when there is no X display; a video driver that
// cannot start stands for a machine without any.
TEST_F(RenderProject, InspectWithoutGlSaysSoAndShowsTheRest) {
    // The variable is set only for this command, through sh, so the tool finds no usable video
    // driver. Its standard error goes to err.txt, while standard output holds the JSON.
    const std::string command = "SDL_VIDEODRIVER=unavailable " + tool() + " inspect " + playable.string();
    ASSERT_EQ(test::run({"sh", "-c", command + " --json 2>" + (dir / "err.txt").string()}, ".",
                        dir / "inspect.json"),
              0);
    EXPECT_NE(test::readText(dir / "err.txt").find("compile logs need a display"), std::string::npos);
    const Json collections = readJsonFile(dir / "inspect.json")["collections"];
    // Without GL, the compile log and the decoded texture size are missing, but effect inputs are
    // still listed by name.
    EXPECT_FALSE(jsonHas(collections["shaders"][0], "log"));
    EXPECT_FALSE(jsonHas(collections["textures"][0], "width"));
    EXPECT_EQ(collections["effects"][1]["effects"], Json::array({"present"}));
}

} // namespace
