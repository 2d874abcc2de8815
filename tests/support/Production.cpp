/*
 * Builds test productions as JSON documents plus their resource files, and packs them with the
 * built tool. packProject writes the document to project.json and runs the tool's pack command
 * through run(), so it returns the tool's exit status, or -1 once run's time limit passes.
 * emptyProduction gives the base fields. captionedPicture copies shader, image and font files into
 * the project, then adds textures, a font, a font texture, two shader programs, two effects and
 * two events on top of that base.
 */
#include "tests/support/Production.h"

#include "content/WholeFile.h"
#include "render/ShaderProgram.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace beatline::test {

std::filesystem::path builtExecutable(const std::string& name) {
    // BEATLINE_BINARY_DIR is a build-time definition, so tests find the built executables whatever
    // their working directory.
    return std::filesystem::path(BEATLINE_BINARY_DIR) / name;
}

int packProject(const std::filesystem::path& projectDir, const Json& document,
                const std::filesystem::path& output) {
    std::filesystem::create_directories(projectDir);
    // The document is written with an indent of 2.
    const std::string text = document.dump(2);
    writeWholeFile((projectDir / "project.json").string(), text.data(), text.size());
    return run({builtExecutable("beatline").string(), "pack", projectDir.string(), "-o", output.string(),
                "--force"});
}

Json emptyProduction(double endBeat) {
    // An empty music name leaves the production silent.
    return {{"end_beat", endBeat}, {"bpm", 120.0}, {"beat_offset", 0.0}, {"music", ""}};
}

Json captionedPicture(const std::filesystem::path& projectDir, const std::string& pictureShader,
                      const std::string& caption, double endBeat) {
    // The default vertex source is written out as a file, so both programs can name it.
    writeTextFile(projectDir / "resources/quad.vert", ShaderProgram::kDefaultVertexSource);
    writeTextFile(projectDir / "resources/picture.frag", pictureShader);
    // copy_file throws when the target already exists, so each call needs a fresh project folder.
    std::filesystem::copy_file(testdata("images/Minduka_Present_Blue_Pack.png"),
                               projectDir / "resources/present.png");
    std::filesystem::copy_file(std::string(BEATLINE_SOURCE_DIR) +
                                   "/examples/showcase/resources/shaders/text.frag",
                               projectDir / "resources/text.frag");
    std::filesystem::copy_file(testdata("fonts/DejaVuSansMono.ttf"), projectDir / "resources/mono.ttf");
    Json document = emptyProduction(endBeat);
    document["textures"] = Json::parse(R"([{"name": "resources/present.png"}])");
    document["fonts"] = Json::parse(R"([{"filename": "resources/mono.ttf", "name": "mono", "ptsize": 64}])");
    document["font_textures"] = Json::parse(
        R"([{"name": "caption", "font": "mono", "width": 1024, "height": 96, "center": true, "chars_per_beat": -1}])");
    document["shaders"] = Json::parse(R"([
        {"vertex_shader_filename": "resources/quad.vert", "fragment_shader_filename": "resources/picture.frag"},
        {"vertex_shader_filename": "resources/quad.vert", "fragment_shader_filename": "resources/text.frag",
         "uniform_defs": [{"name": "pos_x", "min_val": -1.0, "max_val": 1.0, "default_val": 0.0},
                          {"name": "pos_y", "min_val": -1.0, "max_val": 1.0, "default_val": 0.0},
                          {"name": "size", "min_val": 0.0, "max_val": 1.0, "default_val": 0.2},
                          {"name": "opacity", "min_val": 0.0, "max_val": 1.0, "default_val": 1.0}]}])");
    document["effects"] = Json::parse(R"([
        {"name": "picture", "program": "resources/picture.frag", "textures": ["resources/present.png"]},
        {"name": "caption", "program": "resources/text.frag", "font_textures": ["caption"]}])");
    Json events = Json::parse(R"([
        {"type": 1, "name": "picture", "effect": "picture", "start_beat": 0.0, "visible": "true"},
        {"type": 1, "name": "caption", "effect": "caption", "start_beat": 0.0, "visible": "true",
         "control_points": {"caption": {"mode": 0, "repeat": false, "control_points": [{"beat": 0.0}]}}}])");
    // Both events end at endBeat, the end of the production.
    for (Json& event : events)
        event["end_beat"] = endBeat;
    // The caption is set after parsing rather than placed inside the raw string, so any caption
    // text is escaped as JSON.
    events[1]["control_points"]["caption"]["control_points"][0]["text"] = caption;
    document["events"] = events;
    return document;
}

} // namespace beatline::test
