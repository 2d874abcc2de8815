/*
 * Implements the new command, which writes a starter project into an empty or absent folder. The
 * project document is built in code as JSON. project2d lays out shaders, effects, a font texture,
 * a sample and events over 32 beats at 120 bpm. project3d extends that with a model, a scene and a
 * stage effect from beat 16. newMusic supplies the music bytes and the tempo that then replace bpm
 * and beat_offset. All files are assembled in memory first and then written, and the folder is
 * restored if any write fails.
 */
#include "tools/Arguments.h"
#include "tools/Commands.h"
#include "tools/MusicTempo.h"
#include "tools/TemplateAssets.h"

#include "content/ContentError.h"
#include "content/Json.h"
#include "content/Log.h"
#include "content/SideFiles.h"
#include "content/WholeFile.h"

#include <filesystem>

namespace beatline::tool {

namespace {

// The template's tempo and length: 32 beats at 120 bpm last 16 seconds. The synthesised loop is
// made at this tempo.
constexpr double kBpm = 120.0;
constexpr int kBeats = 32;

Json point(double beat, double value) {
    return {{"beat", beat}, {"value", value}};
}

// Text tracks use points with `text` instead of `value`, as in the title track, which switches its
// text at 6.0.
Json textPoint(double beat, const std::string& text) {
    return {{"beat", beat}, {"text", text}};
}

// mode: 0 Last value, 1 Linear, 2 Smooth.
Json track(int mode, Json points) {
    return {{"mode", mode}, {"repeat", false}, {"control_points", std::move(points)}};
}

Json uniform(const char* name, double low, double high, double value) {
    return {{"name", name}, {"min_val", low}, {"max_val", high}, {"default_val", value}};
}

// Shader paths get the resources/shaders/ prefix, matching where newProject writes the template
// shaders.
Json program(const std::string& vertex, const std::string& fragment, Json uniforms = Json::array()) {
    return {{"vertex_shader_filename", "resources/shaders/" + vertex},
            {"fragment_shader_filename", "resources/shaders/" + fragment},
            {"uniform_defs", std::move(uniforms)}};
}

// `inputs` names other effects drawn into this one, and `texts` names font textures. The program
// is named by its fragment shader's path, in the same form program() writes.
Json effect(const std::string& name, const std::string& fragment, Json inputs = Json::array(),
            Json texts = Json::array()) {
    return {{"name", name},
            {"program", "resources/shaders/" + fragment},
            {"textures", Json::array()},
            {"effects", std::move(inputs)},
            {"font_textures", std::move(texts)},
            {"feedback", false},
            {"screen_texture", false}};
}

// Type 1 is an effect event spanning start_beat to end_beat; `visible` is the string "true", and
// `tracks` maps uniform and other track names to tracks.
Json effectEvent(const std::string& name, const std::string& effect, double start, double end, Json tracks) {
    return {{"type", 1},
            {"name", name},
            {"effect", effect},
            {"start_beat", start},
            {"end_beat", end},
            {"visible", "true"},
            {"control_points", std::move(tracks)}};
}

// Type 2 plays the chime sample at one beat and has no tracks.
Json sampleEvent(const std::string& name, double beat) {
    return {{"type", 2},    {"name", name},      {"audio_sample", "resources/sounds/chime.wav"},
            {"beat", beat}, {"visible", "true"}, {"control_points", Json::object()}};
}

// The 2D part: rings that follow the beat and the music, seen through a post effect,
// a title typed in, a chime on two beats.
Json project2d(double postEnd) {
    // newProject overwrites the bpm and beat_offset set here with the music's tempo.
    Json project = {{"bpm", kBpm}, {"beat_offset", 0.0}, {"end_beat", double(kBeats)}};
    project["shaders"] =
        Json::array({program("quad.vert", "colours.frag"),
                     program("quad.vert", "pulse.frag", {uniform("speed", 0.0, 10.0, 3.0)}),
                     program("quad.vert", "post.frag",
                             {uniform("split", 0.0, 0.1, 0.0), uniform("vignette", 0.0, 3.0, 1.0)}),
                     program("quad.vert", "text.frag", {uniform("opacity", 0.0, 1.0, 1.0)})});
    // post takes pulse as its input, and title draws the font texture named title.
    project["effects"] = Json::array({effect("pulse", "pulse.frag"), effect("post", "post.frag", {"pulse"}),
                                      effect("title", "text.frag", Json::array(), {"title"})});
    project["fonts"] =
        Json::array({{{"name", "mono"}, {"filename", "resources/fonts/DejaVuSansMono.ttf"}, {"ptsize", 64}}});
    project["font_textures"] = Json::array({{{"name", "title"},
                                             {"font", "mono"},
                                             {"width", 1024},
                                             {"height", 96},
                                             {"center", true},
                                             {"chars_per_beat", 8}}});
    project["audio_samples"] = Json::array({{{"name", "resources/sounds/chime.wav"}}});
    // "pulse" shows only as the input of "post"; an input effect draws with its uniforms'
    // default values, so "speed" is set by its "default_val".
    project["events"] = Json::array(
        {effectEvent("post", "post", 0.0, postEnd,
                     {{"split", track(2, {point(0.0, 0.0), point(8.0, 0.02), point(16.0, 0.0)})},
                      {"vignette", track(1, {point(0.0, 3.0), point(4.0, 1.2)})}}),
         effectEvent(
             "title", "title", 2.0, 14.0,
             {{"title", track(0, {textPoint(0.0, "Hello, Beatline"), textPoint(6.0, "beat <IBEAT>")})},
              {"opacity", track(2, {point(0.0, 0.0), point(1.0, 1.0), point(11.0, 1.0), point(12.0, 0.0)})}}),
         sampleEvent("chime", 8.0), sampleEvent("chime-again", 24.0)});
    // Collections that the 2D part does not fill still appear as empty arrays.
    for (const char* empty : {"textures", "event_groups", "datas", "models", "scenes"})
        project[empty] = Json::array();
    return project;
}

// The 3D part adds a model on a stage, lit from above at a slant so it casts a shadow,
// its box turning with its animation; it follows the 2D part at beat 16.
Json project3d() {
    // Built on the 2D part with post ending at 16, so the stage event covers the remaining beats
    // 16 to 32.
    Json project = project2d(16.0);
    // The stage program's uniform defaults match the constant values its event's light tracks
    // hold.
    project["shaders"].push_back(program("stage.vert", "stage.frag",
                                         {uniform("ldX", -1.0, 1.0, 0.5), uniform("ldY", -1.0, 1.0, 1.0),
                                          uniform("ldZ", -1.0, 1.0, 0.3), uniform("ldD", 1.0, 100.0, 12.0)}));
    project["models"] = Json::array({{{"filename", "resources/models/stage.glb"}}});
    project["scenes"] =
        Json::array({{{"name", "stage"},
                      {"camera",
                       {{"position", {6.0, 4.0, 7.0}},
                        {"direction", {0.0, 0.8, 0.0}},
                        {"up", {0.0, 1.0, 0.0}},
                        {"aspect", 1.7778},
                        {"fov", 45.0},
                        {"znear", 0.1},
                        {"zfar", 100.0},
                        {"direction_mode", false}}},
                      {"root_node", {{"name", "stage"}, {"model", "resources/models/stage.glb"}}},
                      {"camera_scene_only_direction", false}}});
    Json stage = effect("stage", "stage.frag");
    stage["scene"] = "stage";
    project["effects"].push_back(stage);
    // Tracks named after the light ("ldX", "ldY", "ldZ", "ldD") place the light camera too;
    // "animation_position" runs the model's animation, 0 to 1 being one cycle.
    Json stageEvent = effectEvent("stage", "stage", 16.0, double(kBeats),
                                  {{"ldX", track(0, {point(0.0, 0.5)})},
                                   {"ldY", track(0, {point(0.0, 1.0)})},
                                   {"ldZ", track(0, {point(0.0, 0.3)})},
                                   {"ldD", track(0, {point(0.0, 12.0)})},
                                   {"animation_position", track(1, {point(0.0, 0.0), point(16.0, 4.0)})},
                                   {"camera_position_x", track(2, {point(0.0, 6.0), point(16.0, -6.0)})}});
    // Placed second in the events list, directly after post and before title and the samples.
    project["events"].insert(project["events"].begin() + 1, stageEvent);
    return project;
}

// The music a new project plays: FILE as given, with the tempo and first beat found in it,
// or the template's own loop at its tempo.
struct NewMusic {
    std::vector<uint8_t> bytes;
    TempoEstimate tempo;
};

NewMusic newMusic(const std::optional<std::string>& file) {
    // Without --music, the template loop is synthesised at 120 bpm for 32 beats, with offset 0 and
    // confidence 1.
    if (!file) return {synthesiseMusic(kBpm, kBeats), {kBpm, 0.0, 0.0, 1.0}};
    NewMusic music{readFileBytes(*file), {}};
    MusicTempo found;
    {
        const DecodingMixer mixer;
        found = tempoOfMusic(ByteBuffer(music.bytes.data(), music.bytes.size()));
    }
    // Undecodable music stops the command before any file is written.
    if (!found.decoded) throw ContentError(*file + " does not decode as music: " + found.error);
    music.tempo = roundedForProject(found.estimate);
    // No steady beat found: the project keeps 120 bpm with zero offset and confidence, and the
    // command warns instead of failing.
    if (music.tempo.bpm <= 0.0) {
        logFormat(LogLevel::Warning, "tool",
                  "No steady beat found in %s: the project keeps %.0f bpm; set \"bpm\" and \"beat_offset\" "
                  "by hand",
                  file->c_str(), kBpm);
        music.tempo = {kBpm, 0.0, 0.0, 0.0};
    } else {
        logFormat(LogLevel::Info, "tool", "Tempo of %s: %.2f bpm, first beat at beat_offset %.3f",
                  file->c_str(), music.tempo.bpm, music.tempo.beatOffset);
    }
    return music;
}

} // namespace

int newProject(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {"--template", "--music"}, {});
    if (parsed.positional.size() != 1) throw UsageError{"new needs one DIR"};
    // The template defaults to 2d; anything other than 2d or 3d is a usage error.
    const std::string kind = parsed.option("--template").value_or("2d");
    if (kind != "2d" && kind != "3d")
        throw UsageError("--template is 2d or 3d, not \"" + kind + "\"", "--template");
    const std::filesystem::path dir = parsed.positional[0];
    // Never mix a template into someone's work.
    if (std::filesystem::exists(dir) &&
        (!std::filesystem::is_directory(dir) || !std::filesystem::is_empty(dir)))
        throw ContentError(dir.string() + " already exists and is not an empty folder");

    // The music is read and analysed before anything is written, so a bad --music file leaves the
    // folder untouched.
    const NewMusic music = newMusic(parsed.option("--music"));
    Json project = kind == "3d" ? project3d() : project2d(double(kBeats));
    project["bpm"] = music.tempo.bpm;
    project["beat_offset"] = music.tempo.beatOffset;
    // Each entry is a path relative to the folder and its bytes; Demo::kMusicFile receives the
    // music bytes as given, not re-encoded.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {Demo::kMusicFile, music.bytes},
        {"resources/sounds/chime.wav", synthesiseChime()},
        {"resources/fonts/DejaVuSansMono.ttf", templateFont()},
    };
    for (const char* shader : {"quad.vert", "colours.frag", "pulse.frag", "post.frag", "text.frag"}) {
        const std::string text = templateShader(shader);
        files.push_back({std::string("resources/shaders/") + shader, {text.begin(), text.end()}});
    }
    if (kind == "3d") {
        for (const char* shader : {"stage.vert", "stage.frag"}) {
            const std::string text = templateShader(shader);
            files.push_back({std::string("resources/shaders/") + shader, {text.begin(), text.end()}});
        }
        files.push_back({"resources/models/stage.glb", stageModel()});
    }
    const std::string document = writeProjectDocument(project);
    files.push_back({SideFiles::kProjectDocument, {document.begin(), document.end()}});

    // Recorded before writing so that cleanup can tell whether to empty the folder or remove it
    // entirely.
    const bool existed = std::filesystem::exists(dir);
    try {
        for (const auto& [name, bytes] : files) {
            std::filesystem::create_directories((dir / name).parent_path());
            writeWholeFile((dir / name).string(), bytes.data(), bytes.size());
        }
    } catch (...) {
        // A failed start leaves the folder as it found it.
        std::error_code ignored;
        // The existing folder was empty before, so removing its entries restores it. Cleanup
        // errors are ignored so that the original exception is the one rethrown.
        if (existed)
            for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
                std::filesystem::remove_all(entry.path(), ignored);
        else
            std::filesystem::remove_all(dir, ignored);
        throw;
    }
    logFormat(LogLevel::Info, "tool",
              "New %s project in %s. Next: beatline play %s --windowed; edit project.json and "
              "resources/shaders (docs/project-format.md); beatline check %s; beatline pack %s -o demo",
              kind.c_str(), dir.string().c_str(), dir.string().c_str(), dir.string().c_str(),
              dir.string().c_str());
    return 0;
}

} // namespace beatline::tool
