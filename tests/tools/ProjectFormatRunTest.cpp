/*
 * Runs the built beatline executable as a child process and checks its commands from the outside:
 * check, pack, unpack, new, capture and the command-line rules. A clean project (one program, one
 * effect, one event) is written to a temporary folder. Each entry of `kMistakes` then spoils it in
 * one way, and the tests compare check's exact report line, its exit status and its JSON findings
 * with an external JSON Schema validator. Other tests check that pack refuses errors unless
 * forced, that unpack followed by pack gives back the same bytes, that the templates render, and
 * that the reference document's examples occur in a checked project.
 */
#include "content/Json.h"
#include "content/WholeFile.h"
#include "production/ProjectFormat.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>

using namespace beatline;

namespace {

std::string tool() {
    return test::builtExecutable("beatline").string();
}

// Runs the tool in `dir` with its output in dir/out.txt and dir/err.txt; returns the status.
int runTool(const std::filesystem::path& dir, const std::string& args) {
    // Runs through `sh -c` so the shell handles the redirections. `args` is pasted in unquoted, so
    // the shell splits it into words. out.txt and err.txt land in `dir`, which is where the tests
    // read them back.
    return test::run({"sh", "-c", tool() + " " + args + " >out.txt 2>err.txt"}, dir);
}

// The fragment shader declares the uniform "level", which `cleanProject`'s uniform definition and
// event track both name. Its first line, "#version 150\n", is exactly 13 characters, so `kFragment
// + 13` is the same shader without its version line.
constexpr const char* kVertex = "#version 150\nin vec3 vp;\nvoid main() { gl_Position = vec4(vp, 1.0); }\n";
constexpr const char* kFragment = "#version 150\nuniform float level;\nout vec4 colour;\n"
                                  "void main() { colour = vec4(level); }\n";
// The main() inside `#ifndef LIB_INCLUDED` lets the text compile as a program on its own. A
// program that defines LIB_INCLUDED before including it gets only `halve`.
constexpr const char* kLibrary =
    "float halve(float x) { return x * 0.5; }\n"
    "#ifndef LIB_INCLUDED\nout vec4 c;\nvoid main() { c = vec4(halve(1.0)); }\n#endif\n";

// Builds one "shaders" entry that uses the shared quad vertex shader; `uniforms` defaults to an
// empty array.
Json program(const std::string& fragment, Json uniforms = Json::array()) {
    return {{"vertex_shader_filename", "resources/quad.vert"},
            {"fragment_shader_filename", fragment},
            {"uniform_defs", std::move(uniforms)}};
}

// Builds an effect with no textures, input effects or font textures, and with feedback and screen
// texture off.
Json effect(const std::string& name, const std::string& fragment) {
    return {{"name", name},
            {"program", fragment},
            {"textures", Json::array()},
            {"effects", Json::array()},
            {"font_textures", Json::array()},
            {"feedback", false},
            {"screen_texture", false}};
}

// One program with its uniform "level", one effect and one event driving it: clean.
Json cleanProject() {
    Json document = test::emptyProduction(16.0);
    // The uniform definition spans 0 to 1 with a default of 0, so only the event's track lights
    // the picture.
    document["shaders"] = Json::array(
        {program("resources/level.frag",
                 {{{"name", "level"}, {"default_val", 0.0}, {"min_val", 0.0}, {"max_val", 1.0}}})});
    document["effects"] = Json::array({effect("fill", "resources/level.frag")});
    // Track "level" uses mode 1 (Linear in the report's wording) with a single point at beat 0
    // with value 1, over an event running from beat 0 to 16.
    document["events"] = Json::parse(R"([{"name": "fill", "type": 1, "effect": "fill", "start_beat": 0.0,
        "end_beat": 16.0, "visible": "true", "control_points": {"level": {"mode": 1, "repeat": false,
        "control_points": [{"beat": 0.0, "value": 1.0}]}}}])");
    return document;
}

// A glTF with one triangle-less scene; `extra` is merged into its document.
std::string gltfText(const Json& extra) {
    // The two empty nodes and the one scene listing both give a model with nothing to draw. There
    // is deliberately no "scene" key, so callers add `{"scene", 0}` through `extra` unless they
    // want the "no default scene" error.
    Json document = {{"asset", {{"version", "2.0"}}},
                     {"nodes", Json::array({Json::object(), Json::object()})},
                     {"scenes", Json::array({{{"nodes", {0, 1}}}})}};
    // `extra`'s keys are merged in after the defaults, so buffers, skins or "scene" can be added
    // this way.
    document.update(extra);
    return document.dump();
}

// A scene of resources/m.gltf drawn by its own effect and event, with `camera`.
void addScene(Json& doc, const std::filesystem::path& dir, const Json& gltfExtra, const Json& camera) {
    test::writeTextFile(dir / "resources/m.gltf", gltfText(gltfExtra));
    doc["models"] = Json::array({{{"filename", "resources/m.gltf"}}});
    // The scene's root node draws the model written just above, and the scene carries the given
    // camera.
    doc["scenes"] = Json::array(
        {{{"name", "s"}, {"camera", camera}, {"root_node", {{"name", "s"}, {"model", "resources/m.gltf"}}}}});
    Json sceneEffect = effect("s", "resources/level.frag");
    sceneEffect["scene"] = "s";
    // The scene's effect and event are appended after the clean ones, so the scene's event is
    // `doc["events"][1]`, which the light mistake edits.
    doc["effects"].push_back(sceneEffect);
    doc["events"].push_back({{"name", "s"},
                             {"type", 1},
                             {"effect", "s"},
                             {"start_beat", 0.0},
                             {"end_beat", 16.0},
                             {"control_points", Json::object()}});
}

// Up is always +Y. A position straight above the `direction` point makes the view run along up, as
// in the "camera looking along its up vector" case, where (0,5,0) faces (0,0,0).
Json camera(const Json& position, const Json& direction) {
    return {
        {"position", position}, {"direction", direction}, {"up", {0.0, 1.0, 0.0}}, {"aspect", 1.0},
        {"fov", 45.0},          {"znear", 0.1},           {"zfar", 100.0},         {"direction_mode", false}};
}

// A track of mode 0 (Last value) holding one value from beat 0, used to fix the light direction
// components.
Json track(double value) {
    return {
        {"mode", 0}, {"repeat", false}, {"control_points", Json::array({{{"beat", 0.0}, {"value", value}}})}};
}

// Whether the JSON Schema can state the rule a mistake breaks.
enum class Schema {
    States, // it can: the schema rejects the document exactly when check has a finding of kind form
    Cannot, // it cannot (files, GLSL, glTF, geometry, point order): the schema accepts the document
};

// A single way to spoil the clean project, with what check must report for it.
struct Mistake {
    const char* name;
    std::function<void(Json&, const std::filesystem::path&)> make;
    // This is check's expected exit status. The table bears out 0 when nothing is found, 1 when
    // there is any error, and 2 when there are only warnings.
    int status;
    const char* line; // the whole line of the text report
    // The default is `Schema::States`, so only entries that name `Schema::Cannot` are exempt from
    // the schema comparison.
    Schema schema = Schema::States;
};

// Each mistake on its own, on top of the clean project.
const Mistake kMistakes[] = {
    {"clean", [](Json&, const std::filesystem::path&) {}, 0, "0 errors, 0 warnings"},
    {"integer numbers and a boolean visible",
     [](Json& doc, const std::filesystem::path&) {
         // Integers where decimals are usual, and a JSON boolean for "visible", are accepted
         // without any finding.
         doc["bpm"] = 120;
         doc["events"][0]["end_beat"] = 16;
         doc["events"][0]["visible"] = true;
     },
     0, "0 errors, 0 warnings"},
    {"start beat as a string",
     [](Json& doc, const std::filesystem::path&) { doc["events"][0]["start_beat"] = "4"; }, 1,
     "error: project.json /events/0/start_beat: a string (\"4\"), expected a number; it would read as 0 "
     "[form]"},
    {"tempo as a string", [](Json& doc, const std::filesystem::path&) { doc["bpm"] = "120"; }, 1,
     "error: project.json /bpm: a string (\"120\"), expected a number; it would read as 0 [form]"},
    {"visible as a word",
     [](Json& doc, const std::filesystem::path&) { doc["events"][0]["visible"] = "yes"; }, 1,
     "error: project.json /events/0/visible: a string (\"yes\"), expected true, false, \"true\" or "
     "\"false\"; it "
     "would read as hidden [form]"},
    {"misspelt key",
     [](Json& doc, const std::filesystem::path&) {
         // Renaming the key to "end_beta" must give only a warning (status 2). The missing
         // "end_beat" itself is not reported as an error.
         doc["events"][0]["end_beta"] = 16.0;
         doc["events"][0].erase("end_beat");
     },
     2, "warning: project.json /events/0/end_beta: unknown key; did you mean \"end_beat\"? [form]"},
    {"event type out of range", [](Json& doc, const std::filesystem::path&) { doc["events"][0]["type"] = 5; },
     1,
     "error: project.json /events/0/type: 5 is not a known type; the known values are 1 (effect), 2 (sample) "
     "and "
     "3 (group) [form]"},
    {"track mode out of range",
     [](Json& doc, const std::filesystem::path&) { doc["events"][0]["control_points"]["level"]["mode"] = 7; },
     1,
     "error: project.json /events/0/control_points/level/mode: 7 is not a known mode; the known values are 0 "
     "(Last "
     "value), 1 (Linear) and 2 (Smooth) [form]"},
    {"include that names no program",
     [](Json& doc, const std::filesystem::path& dir) {
         // lib.frag is written but never listed in "shaders", so the include in level.frag names
         // no program.
         test::writeTextFile(dir / "resources/lib.frag", kLibrary);
         test::writeTextFile(dir / "resources/level.frag",
                             std::string("#version 150\n#define LIB_INCLUDED\n#include "
                                         "\"resources/lib.frag\"\n") +
                                 (kFragment + 13));
     },
     1,
     "error: program \"resources/level.frag\": #include \"resources/lib.frag\" names no program: add "
     "resources/lib.frag to \"shaders\" as a program before this one, with its main() inside #ifndef "
     "SOME_NAME ... "
     "#endif and #define SOME_NAME above the include [include]",
     Schema::Cannot},
    {"include left behind by the program order",
     [](Json& doc, const std::filesystem::path& dir) {
         test::writeTextFile(dir / "resources/inner.frag", kLibrary);
         test::writeTextFile(dir / "resources/outer.frag",
                             "#include \"resources/inner.frag\"\nfloat twice(float x) { return "
                             "halve(x) * 4.0; }\n");
         // The programs are ordered inner, outer, then level. The include of inner arrives inside
         // outer's text, and that text is inserted only after inner's turn has already passed, as
         // the expected message explains.
         doc["shaders"].insert(doc["shaders"].begin(), program("resources/inner.frag"));
         doc["shaders"].insert(doc["shaders"].begin() + 1, program("resources/outer.frag"));
         test::writeTextFile(dir / "resources/level.frag",
                             std::string("#version 150\n#define LIB_INCLUDED\n#include "
                                         "\"resources/outer.frag\"\n") +
                                 (kFragment + 13));
     },
     1,
     "error: program \"resources/level.frag\": #include \"resources/inner.frag\" stays unresolved: it comes "
     "from "
     "\"resources/outer.frag\", whose text is put in after \"resources/inner.frag\" took its turn; move "
     "\"resources/inner.frag\" after \"resources/outer.frag\" in \"shaders\" [include]",
     Schema::Cannot},
    {"uniform driven on the event of the effect that takes it as input",
     [](Json& doc, const std::filesystem::path& dir) {
         test::writeTextFile(dir / "resources/show.frag",
                             "#version 150\nuniform sampler2D tex;\nuniform vec2 resolution;\nout vec4 c;\n"
                             "void main() { c = texture(tex, gl_FragCoord.xy / resolution); }\n");
         // The effect "show" samples its input effect "fill" through `tex`.
         doc["shaders"].push_back(program("resources/show.frag"));
         Json show = effect("show", "resources/show.frag");
         show["effects"] = {"fill"};
         doc["effects"].push_back(show);
         // The clean event now drives "show", whose program has no "level" uniform. Its "level"
         // track therefore reaches nothing, which gives a warning only (status 2).
         doc["events"][0]["effect"] = "show";
     },
     2,
     "warning: event \"fill\": track \"level\" drives nothing here: effect \"show\"'s program lacks it; its "
     "input "
     "effect \"fill\" declares it, but an input draws with its uniforms' \"default_val\"; drive \"level\" on "
     "an "
     "event of effect \"fill\" (add one), or set its \"default_val\" [track]",
     Schema::Cannot},
    {"glTF without a default scene",
     [](Json& doc, const std::filesystem::path& dir) {
         // An empty `extra` leaves the glTF without "scene".
         addScene(doc, dir, Json::object(), camera({5.0, 2.0, 5.0}, {0.0, 0.0, 0.0}));
     },
     1,
     "error: scene \"s\": model \"resources/m.gltf\" has no default \"scene\": the player draws nothing of "
     "it (set "
     "\"scene\": 0 in the glTF, or re-export it with a default scene) [scene]",
     Schema::Cannot},
    {"camera looking along its up vector",
     [](Json& doc, const std::filesystem::path& dir) {
         // The camera sits at (0,5,0) facing (0,0,0), so the view runs along the +Y up vector and
         // check calls it degenerate.
         addScene(doc, dir, {{"scene", 0}}, camera({0.0, 5.0, 0.0}, {0.0, 0.0, 0.0}));
     },
     1,
     "error: scene \"s\": the camera looks along its up vector (or nowhere): the view is degenerate and "
     "draws black; "
     "change \"direction\" or \"up\" [scene]",
     Schema::Cannot},
    {"light straight above",
     [](Json& doc, const std::filesystem::path& dir) {
         addScene(doc, dir, {{"scene", 0}}, camera({5.0, 2.0, 5.0}, {0.0, 0.0, 0.0}));
         // ldX, ldY, ldZ of (0,1,0) make the light direction parallel to up at beat 0.
         doc["events"][1]["control_points"] = {{"ldX", track(0.0)}, {"ldY", track(1.0)}, {"ldZ", track(0.0)}};
     },
     2,
     "warning: event \"s\": at beat 0 the light looks straight down or up (along its up vector): no shadows "
     "there; "
     "give \"ldX\" or \"ldZ\" a value other than 0 [scene]",
     Schema::Cannot},
    {"second skin",
     [](Json& doc, const std::filesystem::path& dir) {
         // Each skin's one joint with an identity inverse bind matrix.
         const Json identity = Json::parse(R"({
             "buffers": [{"byteLength": 64, "uri": "data:application/octet-stream;base64,AACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAACAPw=="}],
             "bufferViews": [{"buffer": 0, "byteLength": 64}],
             "accessors": [{"bufferView": 0, "componentType": 5126, "count": 1, "type": "MAT4"}]})");
         Json gltf = identity;
         // "scene": 0 is set so the default-scene error does not hide the skin warning.
         gltf["scene"] = 0;
         // There are two skins on nodes 0 and 1 sharing accessor 0; check warns that only the
         // first one plays.
         gltf["skins"] = Json::array(
             {{{"joints", {0}}, {"inverseBindMatrices", 0}}, {{"joints", {1}}, {"inverseBindMatrices", 0}}});
         addScene(doc, dir, gltf, camera({5.0, 2.0, 5.0}, {0.0, 0.0, 0.0}));
     },
     2,
     "warning: model \"resources/m.gltf\": only the first of its 2 skins is played; the others do not move "
     "[skin]",
     Schema::Cannot},
    {"tempo missing", [](Json& doc, const std::filesystem::path&) { doc.erase("bpm"); }, 1,
     "error: project.json /bpm: missing; required: the beat clock runs at it (absent, it reads as 0 and the "
     "clock never moves) [form]"},
    {"tempo misspelt",
     [](Json& doc, const std::filesystem::path&) {
         // A misspelt "bmp" is reported as the missing tempo error, and that error makes the exit
         // status 1.
         doc["bmp"] = doc["bpm"];
         doc.erase("bpm");
     },
     1,
     "error: project.json /bpm: missing; required: the beat clock runs at it (absent, it reads as 0 and the "
     "clock never moves) [form]"},
    {"tempo zero", [](Json& doc, const std::filesystem::path&) { doc["bpm"] = 0.0; }, 1,
     "error: project.json /bpm: the tempo is 0 bpm: the beat clock needs a positive number of beats per "
     "minute, or it never moves [form]"},
    {"end beat negative", [](Json& doc, const std::filesystem::path&) { doc["end_beat"] = -1.0; }, 1,
     "error: project.json /end_beat: the end beat is -1: it must be 0 or more (10000 or more plays without "
     "end) [form]"},
    {"integers written as decimals",
     [](Json& doc, const std::filesystem::path&) {
         // Decimal numbers holding whole values are accepted where integers are expected.
         doc["events"][0]["type"] = 1.0;
         doc["events"][0]["control_points"]["level"]["mode"] = 1.0;
     },
     0, "0 errors, 0 warnings"},
    {"integer with a fraction",
     [](Json& doc, const std::filesystem::path&) {
         // A mode of 1.5 is rejected as having a fraction; the message says it would read as 0.
         doc["events"][0]["control_points"]["level"]["mode"] = 1.5;
     },
     1,
     "error: project.json /events/0/control_points/level/mode: a decimal number (1.5), expected an integer; "
     "it would read as 0 (Last value) [form]"},
    {"control points out of beat order",
     [](Json& doc, const std::filesystem::path&) {
         // The points come at beats 0, 8 and 4, so the point at index 2 is the first one out of
         // order. The schema cannot express this ordering rule.
         doc["events"][0]["control_points"]["level"]["control_points"] = Json::parse(
             R"([{"beat": 0.0, "value": 1.0}, {"beat": 8.0, "value": 0.0}, {"beat": 4.0, "value": 0.5}])");
     },
     1,
     "error: project.json /events/0/control_points/level/control_points/2/beat: beat 4 comes after a point "
     "at "
     "beat 8: points must be in ascending beat order (this one takes effect only once beat 8 is past) [form]",
     Schema::Cannot},
};

// Writes the clean project with `mistake` made into `dir`.
void writeMistake(const Mistake& mistake, const std::filesystem::path& dir) {
    // The default files are written first so that `make` can overwrite level.frag or add files
    // before project.json is written last.
    test::writeTextFile(dir / "resources/quad.vert", kVertex);
    test::writeTextFile(dir / "resources/level.frag", kFragment);
    Json document = cleanProject();
    mistake.make(document, dir);
    test::writeTextFile(dir / "project.json", document.dump(2));
}

TEST(ProjectFormatRun, CheckNamesEachMistakeWithItsExitStatus) {
    // Each mistake runs in its own temporary folder, so files from one case never reach another.
    for (const Mistake& mistake : kMistakes) {
        SCOPED_TRACE(mistake.name);
        test::TempDir dir;
        writeMistake(mistake, dir.path());
        EXPECT_EQ(runTool(dir.path(), "check ."), mistake.status);
        const std::string report = test::readText(dir / "out.txt");
        // Appending "\n" means the expected text must end a line of the report, so a longer line
        // that merely starts the same way does not match.
        EXPECT_NE(report.find(std::string(mistake.line) + "\n"), std::string::npos) << report;
    }
}

// Every mistake through an independent validator of the committed schema (JSON Schema
// 2020-12, Debian's python3-jsonschema) and through check: where the schema can state
// the rule, it rejects the document exactly when check has a form finding about it;
// the rules beyond it are listed.
TEST(ProjectFormatRun, SchemaAndCheckAgreeOnEveryMistake) {
    // The macro expands to a string literal that the adjacent literal is joined to at compile
    // time.
    const std::string validator = BEATLINE_SOURCE_DIR "/tests/tools/validate_schema.py";
    const std::string schema = BEATLINE_SOURCE_DIR "/docs/project.schema.json";
    std::string beyond;
    for (const Mistake& mistake : kMistakes) {
        SCOPED_TRACE(mistake.name);
        test::TempDir dir;
        writeMistake(mistake, dir.path());
        const int valid = test::run({"/usr/bin/python3", validator, schema, "project.json"}, dir.path(),
                                    dir / "schema.txt");
        // The validator exits 0 when the document is valid and 1 when it is invalid. Any other
        // status means the validator itself failed, and the test stops rather than compare.
        ASSERT_TRUE(valid == 0 || valid == 1) << test::readText(dir / "schema.txt");
        // The same exit status is expected with --json as with the text report.
        ASSERT_EQ(runTool(dir.path(), "check . --json"), mistake.status);
        bool formFinding = false;
        const Json report = readJsonFile(dir / "out.txt"); // kept: the loop reads into it
        // The flag becomes true when any finding has kind "form", whether it is an error or a
        // warning. For example, "misspelt key" has a form warning, so the schema must reject it.
        for (const Json& finding : report["findings"])
            formFinding = formFinding || finding["kind"] == "form";
        // Rules the schema cannot express must never make it reject the document. Their names are
        // collected for the printed list.
        if (mistake.schema == Schema::Cannot) {
            EXPECT_EQ(valid, 0) << test::readText(dir / "schema.txt");
            beyond += std::string("\n  ") + mistake.name;
        } else {
            // For instance, "clean" must be valid with no form finding, and "tempo zero" must be
            // invalid with one.
            EXPECT_EQ(valid == 1, formFinding) << "the schema says: " << test::readText(dir / "schema.txt")
                                               << "check says: " << test::readText(dir / "out.txt");
        }
    }
    // The list is printed on every run, pass or fail, so the rules enforced only by check stay
    // visible.
    std::cout << "Rules the schema cannot state:" << beyond << "\n";
}

// A project that check calls broken (a GLSL error, an include that names no program, an
// image that does not decode; or no tempo) is not packed unless forced; the refusal
// gives the count of the errors printed above it.
TEST(ProjectFormatRun, PackRefusesWhatCheckCallsAnError) {
    const std::function<void(Json&, const std::filesystem::path&)> broken[] = {
        [](Json& doc, const std::filesystem::path& dir) {
            // The missing semicolon after `vec4(level)` is a GLSL error. The include names
            // lib.frag, which is neither written nor listed.
            test::writeTextFile(
                dir / "resources/level.frag",
                "#version 150\n#define LIB_INCLUDED\n#include \"resources/lib.frag\"\n"
                "uniform float level;\nout vec4 colour;\nvoid main() { colour = vec4(level) }\n");
            // A texture whose file is not a PNG adds an image that does not decode.
            doc["textures"] = Json::parse(R"([{"name": "resources/logo.png"}])");
            test::writeTextFile(dir / "resources/logo.png", "not a png");
        },
        [](Json& doc, const std::filesystem::path&) { doc.erase("bpm"); },
    };
    for (const auto& make : broken) {
        test::TempDir dir;
        // Of this `Mistake`, only `make` is used here. The project goes into dir/project so that
        // the output "demo" lands beside it.
        writeMistake({"broken", make, 1, ""}, dir / "project");
        EXPECT_EQ(runTool(dir.path(), "pack project -o demo"), 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "demo"));
        const std::string out = test::readText(dir / "out.txt");
        std::istringstream lines(out);
        size_t errors = 0;
        // Counting the "error: " lines that check printed gives the number the refusal must quote.
        for (std::string line; std::getline(lines, line);)
            errors += line.starts_with("error: ") ? 1 : 0;
        EXPECT_GT(errors, 0u) << out;
        // A count of 1 reads "1 error" and any other count reads "N errors".
        const std::string refusal = "beatline: Not packed: check finds " + std::to_string(errors) +
                                    (errors == 1 ? " error" : " errors") +
                                    " (above); fix them, or pack --force to pack it as the player reads it\n";
        EXPECT_NE(test::readText(dir / "err.txt").find(refusal), std::string::npos)
            << out << test::readText(dir / "err.txt");
        // --force packs the same broken project and exits 0.
        EXPECT_EQ(runTool(dir.path(), "pack project -o demo --force"), 0) << test::readText(dir / "err.txt");
        EXPECT_TRUE(std::filesystem::exists(dir / "demo"));
    }
}

TEST(ProjectFormatRun, PackRefusesErrorsUnlessForced) {
    test::TempDir dir;
    test::writeTextFile(dir / "project/resources/quad.vert", kVertex);
    test::writeTextFile(dir / "project/resources/level.frag", kFragment);
    Json document = cleanProject();
    // This gives one error (start_beat as a string) and one warning (an unknown key), so the
    // refusal counts exactly 1 error.
    document["events"][0]["start_beat"] = "4";
    document["events"][0]["end_beta"] = 1.0;
    test::writeTextFile(dir / "project/project.json", document.dump(2));

    EXPECT_EQ(runTool(dir.path(), "pack project -o demo"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "demo"));
    const std::string said = test::readText(dir / "out.txt") + test::readText(dir / "err.txt");
    EXPECT_NE(
        said.find("error: project.json /events/0/start_beat: a string (\"4\"), expected a number; it would "
                  "read as 0 [form]\n"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("beatline: Not packed: check finds 1 error (above); fix them, or pack --force to "
                        "pack it as the player reads it\n"),
              std::string::npos)
        << said;

    // A forced pack exits 0 even though there is a warning, whereas check exits 2 for warnings
    // alone. The warning is still printed on stdout.
    EXPECT_EQ(runTool(dir.path(), "pack project -o demo --force"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "demo"));
    EXPECT_NE(test::readText(dir / "out.txt")
                  .find("warning: project.json /events/0/end_beta: unknown key; did you "
                        "mean \"end_beat\"? [form]\n"),
              std::string::npos);
}

// Packing an unpacked production gives back the same bytes, and the unpacked document
// holds each float in its shortest form.
TEST(ProjectFormatRun, UnpackThenPackIsByteIdentical) {
    test::TempDir dir;
    test::writeTextFile(dir / "floats/resources/quad.vert", kVertex);
    test::writeTextFile(dir / "floats/resources/level.frag", kFragment);
    Json floats = cleanProject();
    // The values 0.3, 1e-7, -0.0 and 0.1 have short shortest forms but longer exact ones. A writer
    // that printed more digits would show runs such as "0000" or "9999", which the loop rejects.
    // -0.0 must also keep its sign.
    floats["shaders"][0]["uniform_defs"][0] = {
        {"name", "level"}, {"min_val", 0.3}, {"max_val", 1e-7}, {"default_val", -0.0}};
    floats["beat_offset"] = 0.1;
    test::writeTextFile(dir / "floats/project.json", floats.dump(2));
    // The shipped showcase example is run through the same round trip.
    const std::filesystem::path showcase = std::filesystem::path(BEATLINE_SOURCE_DIR) / "examples/showcase";
    for (const std::string& project : {showcase.string(), (dir / "floats").string()}) {
        SCOPED_TRACE(project);
        // Clearing the folder means each project is unpacked into a path that does not already
        // exist.
        std::filesystem::remove_all(dir / "unpacked");
        ASSERT_EQ(runTool(dir.path(), "pack " + project + " -o first"), 0) << test::readText(dir / "err.txt");
        ASSERT_EQ(runTool(dir.path(), "unpack first -o unpacked"), 0) << test::readText(dir / "err.txt");
        ASSERT_EQ(runTool(dir.path(), "pack unpacked -o second"), 0) << test::readText(dir / "err.txt");
        EXPECT_TRUE(test::readText(dir / "first") == test::readText(dir / "second"));
        const std::string text = test::readText(dir / "unpacked/project.json");
        EXPECT_EQ(text.find("0000"), std::string::npos) << "a float written longer than it needs";
        EXPECT_EQ(text.find("9999"), std::string::npos) << "a float written longer than it needs";
    }
    // After the loop, "unpacked" holds the floats project, because it comes last in the list.
    const std::string text = test::readText(dir / "unpacked/project.json");
    for (const char* written :
         {"\"min_val\": 0.3", "\"max_val\": 1e-07", "\"default_val\": -0.0", "\"beat_offset\": 0.1"})
        EXPECT_NE(text.find(written), std::string::npos) << written << " in " << text;
}

// Share of pixels that are not black.
double litShare(const std::filesystem::path& png) {
    SDL_Surface* loaded = IMG_Load(png.c_str());
    if (!loaded) return 0.0;
    // Converting to RGB24 makes every pixel 3 bytes, so pixel x of a row starts at byte x * 3.
    // Rows are stepped by `pitch`, not by the width. A file that fails to load counts as 0 lit.
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    size_t lit = 0;
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x)
            lit += (row[x * 3] | row[x * 3 + 1] | row[x * 3 + 2]) > 8 ? 1 : 0;
    }
    const double share = double(lit) / double(surface->w * surface->h);
    SDL_FreeSurface(surface);
    return share;
}

// Both templates check clean and draw something where the 2D and the 3D parts show.
TEST(ProjectFormatRun, NewProjectsCheckCleanAndDraw) {
    // Each template is paired with a beat at which its 2D or 3D part is on screen.
    for (const auto& [kind, beat] : {std::pair{"2d", "6"}, std::pair{"3d", "20"}}) {
        SCOPED_TRACE(kind);
        test::TempDir dir;
        ASSERT_EQ(runTool(dir.path(), std::string("new demo --template ") + kind), 0)
            << test::readText(dir / "err.txt");
        EXPECT_EQ(runTool(dir.path(), "check demo"), 0) << test::readText(dir / "out.txt");
        // Capturing with --from equal to --to renders a single frame, named frame-000000.png.
        ASSERT_EQ(runTool(dir.path(), std::string("capture demo -o frames --size 160x90 --from ") + beat +
                                          " --to " + beat),
                  0)
            << test::readText(dir / "err.txt");
        // More than 5% of the pixels must be lit.
        EXPECT_GT(litShare(dir / "frames/frame-000000.png"), 0.05);
        // `new` into a folder that a previous `new` created must fail with status 1.
        EXPECT_EQ(runTool(dir.path(), "new demo"), 1) << "a second new writes over the first";
    }
}

// Every command answers --help and -h with its usage, and an argument error with one line.
TEST(ProjectFormatRun, CommandLineConventions) {
    test::TempDir dir;
    struct Case {
        std::string args;
        int status;
        // For help cases `out` is not compared. For all cases stderr must equal `err` exactly, so
        // help and --version write nothing to stderr.
        std::string out, err; // the whole stdout; the start of stderr
    };
    // "--version" must print this exact line to stdout with status 0.
    const std::string version = "beatline 1.0.0\n";
    const Case cases[] = {
        {"--version", 0, version, ""},
        {"pack --help", 0, "", ""},
        {"check -h", 0, "", ""},
        {"new -h", 0, "", ""},
        {"pack", 2, "", "beatline pack: pack needs PROJECT_DIR and -o OUTPUT; see 'beatline pack --help'\n"},
        {"check a --fast", 2, "", "beatline check: unknown option --fast; see 'beatline check --help'\n"},
        {"new x --template 4d", 2, "",
         "beatline new: --template is 2d or 3d, not \"4d\"; see 'beatline new --help'\n"},
        {"capture x -o y --fps", 2, "",
         "beatline capture: --fps needs a value; see 'beatline capture --help'\n"},
        {"frobnicate", 2, "", "beatline: unknown command \"frobnicate\"; see 'beatline --help'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(runTool(dir.path(), c.args), c.status);
        const std::string out = test::readText(dir / "out.txt");
        const std::string err = test::readText(dir / "err.txt");
        // A help case passes when stdout starts with the usage line of its command, the first word
        // of `args`; for example, "check -h" expects "Usage:\n  beatline check ".
        if (c.args.ends_with("-h") || c.args.ends_with("--help")) {
            const std::string command = c.args.substr(0, c.args.find(' '));
            EXPECT_TRUE(out.starts_with("Usage:\n  beatline " + command + " ")) << out;
        } else {
            EXPECT_EQ(out, c.out);
        }
        EXPECT_EQ(err, c.err);
    }
}

} // namespace

namespace {

// `part` is `whole`, or an object whose every member is in `whole` with a matching value.
bool partOf(const Json& part, const Json& whole) {
    // Non-objects, arrays included, must be equal as a whole. Objects need only the keys that
    // `part` has.
    if (!part.is_object() || !whole.is_object()) return part == whole;
    for (const auto& [key, value] : part.items())
        if (!whole.contains(key) || !partOf(value, whole[key])) return false;
    return true;
}

// Searches `document` and every object or array nested in it for a subtree that contains `part`,
// so a snippet can match at any depth.
bool foundIn(const Json& part, const Json& document) {
    if (partOf(part, document)) return true;
    if (document.is_object() || document.is_array())
        for (const Json& element : document)
            if (foundIn(part, element)) return true;
    return false;
}

// The blocks of `language` in a Markdown text.
std::vector<std::string> codeBlocks(const std::string& text, const std::string& language) {
    std::vector<std::string> blocks;
    // Only fences followed at once by a newline count, so "```json" matches but "```jsonc" does
    // not.
    const std::string open = "```" + language + "\n";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        // A block runs to the next "```". If there is none, `end` is npos and the block takes the
        // rest of the text, after which the search from npos finds nothing and the loop stops.
        const size_t end = text.find("```", at);
        blocks.push_back(text.substr(at, end - at));
        at = end;
    }
    return blocks;
}

// The reference's examples are parts of a project that check passes: the 3D template.
TEST(ProjectFormatRun, ReferenceExamplesComeFromACheckedProject) {
    test::TempDir dir;
    ASSERT_EQ(runTool(dir.path(), "new demo --template 3d"), 0);
    ASSERT_EQ(runTool(dir.path(), "check demo"), 0) << test::readText(dir / "out.txt");
    const Json project = readJsonFile(dir / "demo/project.json");
    std::string shaders;
    // The order of the directory entries does not matter, because the joined text is only searched
    // with `find`.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "demo/resources/shaders"))
        shaders += test::readText(entry.path());
    const std::string reference =
        test::readText(std::filesystem::path(BEATLINE_SOURCE_DIR) / "docs/project-format.md");
    const std::vector<std::string> json = codeBlocks(reference, "json");
    const std::vector<std::string> glsl = codeBlocks(reference, "glsl");
    // The minimum counts make the test fail if the fences stop being recognised and no blocks are
    // found.
    EXPECT_GE(json.size(), 10u);
    EXPECT_GE(glsl.size(), 4u);
    for (const std::string& block : json)
        EXPECT_TRUE(foundIn(Json::parse(block), project)) << block;
    for (const std::string& block : glsl)
        EXPECT_NE(shaders.find(block), std::string::npos) << block;
}

} // namespace
