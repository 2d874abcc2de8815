/*
 * Runs the built beatline tool's check command, and the music check in process, on small projects
 * written into temporary folders. cleanProject gives a baseline that checks clean, and each
 * kFaults entry breaks it in one way by editing the document or rewriting a file. The main test
 * writes the project, runs check once as text and once with --json, and compares the exit status
 * and one expected report line. Other tests check a packed example file, and confirm that a shared
 * SideFileMemo hands back the same music bytes and verdict until the file changes.
 */
#include "tools/Check.h"
#include "tools/MusicTempo.h"

#include "content/Base64.h"
#include "content/SideFileMemo.h"
#include "content/SideFiles.h"
#include "content/WholeFile.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wave.h"

#include <gtest/gtest.h>

#include <functional>

using namespace beatline;

namespace {

// Every program here, including the ones the faults add, uses this as its vertex stage.
constexpr const char* kVertex = "#version 150\nin vec3 vp;\nvoid main() { gl_Position = vec4(vp, 1.0); }\n";
// Declares the uniform "level" that cleanProject defines in "uniform_defs" and drives from its
// event, so the three agree and nothing is reported.
constexpr const char* kFragment = "#version 150\nuniform float level;\nout vec4 colour;\n"
                                  "void main() { colour = vec4(level); }\n";

// One program with its uniform "level", one effect and one event driving it: clean.
Json cleanProject() {
    // 16.0 is the production's end beat, which the event below ends on and the "event never
    // active" fault starts past.
    Json document = test::emptyProduction(16.0);
    // A program is named by its fragment shader path, and that is the name the effect's "program"
    // uses.
    document["shaders"] = Json::parse(R"([{"vertex_shader_filename": "resources/quad.vert",
        "fragment_shader_filename": "resources/level.frag",
        "uniform_defs": [{"name": "level", "default_val": 0.0, "min_val": 0.0, "max_val": 1.0}]}])");
    document["effects"] = Json::parse(R"([{"name": "fill", "program": "resources/level.frag",
        "textures": [], "effects": [], "font_textures": [], "feedback": false, "screen_texture": false}])");
    // The track "level" matches the declared and defined uniform, and its single control point
    // holds it at 1.0 from beat 0.
    document["events"] = Json::parse(R"([{"name": "fill", "type": 1, "effect": "fill", "start_beat": 0.0,
        "end_beat": 16.0, "visible": "true", "control_points": {"level": {"mode": 1, "repeat": false,
        "control_points": [{"beat": 0.0, "value": 1.0}]}}}])");
    return document;
}

// One case of the table: the fault to introduce, the exit status check must give and a line its
// text report must contain.
struct Fault {
    const char* name;
    // Runs after the default shader files are written and before project.json is, so it can
    // overwrite shader files and edit the document.
    std::function<void(Json&, const std::filesystem::path&)> make;
    // 0 when clean, 1 when any error is found, 2 when only warnings are; the JSON assertions tie
    // errors to 1 and findings to non-zero.
    int status;
    const char* line; // a line the text report holds
};

// Each kind of fault on its own, on top of the clean project.
const Fault kFaults[] = {
    {"clean", [](Json&, const std::filesystem::path&) {}, 0, "0 errors, 0 warnings"},
    {"compile error in an included file",
     [](Json& doc, const std::filesystem::path& dir) {
         // A second program with lib.frag as its own fragment stage, next to level.frag which
         // includes it.
         doc["shaders"].push_back({{"vertex_shader_filename", "resources/quad.vert"},
                                   {"fragment_shader_filename", "resources/lib.frag"},
                                   {"uniform_defs", Json::array()}});
         test::writeTextFile(dir / "resources/lib.frag", "float halve(float x) {\n  return x * 0.5\n}\n");
         test::writeTextFile(dir / "resources/level.frag", "#version 150\n#include \"resources/lib.frag\"\n"
                                                           "uniform float level;\nout vec4 colour;\n"
                                                           "void main() { colour = vec4(halve(level)); }\n");
     },
     1, "error: resources/lib.frag:3: "},
    {"undeclared name: one message, its candidates in it",
     [](Json&, const std::filesystem::path& dir) {
         // Calls texture on an undeclared name, and the report must keep the compiler's message
         // and its candidate list together as one finding.
         test::writeTextFile(dir / "resources/level.frag",
                             "#version 150\nuniform float level;\nout vec4 colour;\n"
                             "void main() { colour = texture(nothing, vec2(level)); }\n");
     },
     1,
     "\nerror: resources/level.frag:4: error: no matching function for call to `texture(error, vec2)'; "
     "candidates are:\n  vec4 texture(sampler1D, float)\n"},
    {"compiler warning",
     [](Json&, const std::filesystem::path& dir) {
         // Reading edge before it is set gives a compiler warning only, hence status 2.
         test::writeTextFile(dir / "resources/level.frag",
                             "#version 150\nuniform float level;\nout vec4 colour;\n"
                             "void main() { float edge; colour = vec4(level + edge); }\n");
     },
     2, "\nwarning: resources/level.frag:4: `edge' used uninitialized [compile]\n"},
    {"uniform declared without its definition",
     [](Json& doc, const std::filesystem::path& dir) {
         test::writeTextFile(
             dir / "resources/level.frag",
             "#version 150\nuniform float level;\nuniform float hue; // tint\nout vec4 colour;\n"
             "void main() { colour = vec4(level, hue, 0.0, 1.0); }\n");
         // Copies the level track to "hue", so the event drives a uniform that is declared but has
         // no definition.
         doc["events"][0]["control_points"]["hue"] = doc["events"][0]["control_points"]["level"];
     },
     2,
     "warning: event \"fill\": track \"hue\" drives nothing: program \"resources/level.frag\" declares "
     "\"uniform float hue\" but its \"uniform_defs\" has no entry for it; add {\"name\": \"hue\", "
     "\"default_val\": 0.0, \"min_val\": 0.0, \"max_val\": 1.0} to its \"uniform_defs\" [track]"},
    {"dangling reference",
     [](Json& doc, const std::filesystem::path&) { doc["effects"][0]["program"] = "resources/nothing.frag"; },
     1, "error: Effect \"fill\": no program"},
    {"track typo",
     [](Json& doc, const std::filesystem::path&) {
         // A misspelt track name matches no uniform, so it drives nothing and gives a warning.
         doc["events"][0]["control_points"]["levle"] = doc["events"][0]["control_points"]["level"];
     },
     2, "warning: event \"fill\": track \"levle\" drives nothing"},
    {"undeclared uniform definition",
     [](Json& doc, const std::filesystem::path&) {
         // A definition for a uniform the shader never declares.
         doc["shaders"][0]["uniform_defs"].push_back({{"name", "speed"}, {"default_val", 0.0}});
     },
     2, "warning: program \"resources/level.frag\": uniform definition \"speed\""},
    {"image that does not decode",
     [](Json& doc, const std::filesystem::path& dir) {
         doc["textures"] = Json::parse(R"([{"name": "resources/logo.png"}])");
         test::writeTextFile(dir / "resources/logo.png", "not a png");
     },
     1, "error: texture \"resources/logo.png\": the image does not decode"},
    {"sound that does not decode",
     [](Json& doc, const std::filesystem::path& dir) {
         doc["audio_samples"] = Json::parse(R"([{"name": "resources/kick.wav"}])");
         test::writeTextFile(dir / "resources/kick.wav", "not a wav");
     },
     1, "error: audio sample \"resources/kick.wav\": the sound does not decode"},
    {"shadowing name",
     [](Json& doc, const std::filesystem::path&) { doc["effects"].push_back(doc["effects"][0]); }, 2,
     "warning: effect \"fill\": shares its name with an earlier one"},
    {"event never active",
     [](Json& doc, const std::filesystem::path&) {
         // A copy of the event renamed "late" and moved to beats 20 to 24, all past the end beat
         // of 16.
         Json late = doc["events"][0];
         late["name"] = "late";
         late["start_beat"] = 20.0;
         late["end_beat"] = 24.0;
         doc["events"].push_back(late);
     },
     2, "warning: event \"late\": starts after the production's end beat"},
    {"text the player cannot show",
     [](Json& doc, const std::filesystem::path&) { doc["events"][0]["name"] = "fill \u20AC"; }, 1,
     "error: project.json: \"name\" of events \"fill \u20AC\" holds U+20AC"},
};

TEST(CheckRun, EachKindOfFaultIsReportedWithItsStatus) {
    for (const Fault& fault : kFaults) {
        // Names the fault in any failure, since one loop runs every case.
        SCOPED_TRACE(fault.name);
        // A fresh folder for each case, so files written by one fault do not reach the next.
        test::TempDir dir;
        const auto project = dir / "project";
        test::writeTextFile(project / "resources/quad.vert", kVertex);
        test::writeTextFile(project / "resources/level.frag", kFragment);
        Json document = cleanProject();
        fault.make(document, project);
        // Written last, so the fault's document edits are included.
        test::writeTextFile(project / "project.json", document.dump(2));

        const std::string tool = test::builtExecutable("beatline").string();
        const int status = test::run({tool, "check", project.string()}, dir.path(), dir / "report.txt");
        const std::string report = test::readText(dir / "report.txt");
        EXPECT_EQ(status, fault.status) << report;
        // Prefixing a newline lets expected lines that begin with "\n" also match when they open
        // the report.
        EXPECT_NE(("\n" + report).find(fault.line), std::string::npos)
            << report; // a line may open the report

        // The JSON run must give the same status as the text run.
        EXPECT_EQ(test::run({tool, "check", project.string(), "--json"}, dir.path(), dir / "report.json"),
                  fault.status);
        const Json json = readJsonFile(dir / "report.json");
        // The error count is above zero exactly when the status is 1, and findings are empty only
        // when it is 0.
        EXPECT_EQ(json["errors"].get<int>() > 0, fault.status == 1) << json.dump();
        EXPECT_EQ(json["findings"].empty(), fault.status == 0) << json.dump();
    }
}

// A playable file is checked as well as a folder; the example production is clean of errors.
TEST(CheckRun, TheExampleHasNoErrors) {
    test::TempDir dir;
    const std::string tool = test::builtExecutable("beatline").string();
    // Packs the example into one playable file, so check runs on a file and not a folder.
    ASSERT_EQ(test::run({tool, "pack", BEATLINE_SOURCE_DIR "/examples/showcase", "-o",
                         (dir / "showcase").string()}),
              0);
    const int status =
        test::run({tool, "check", (dir / "showcase").string()}, dir.path(), dir / "report.txt");
    // Warnings are allowed; only status 1, an error, fails the test.
    EXPECT_NE(status, 1) << test::readText(dir / "report.txt");
}

// An editor checks after every edit; the music, which no edit changes, is read and decoded
// for that only when its file changed: the same bytes and verdict while the file stays, new
// ones once it changes. Music embedded in the document is judged as it is.
TEST(CheckRun, TheMusicIsReadAndJudgedAgainOnlyWhenItsFileChanged) {
    test::TempDir dir;
    const tool::DecodingMixer mixer;
    // WAV bytes under an .mp3 name; the first verdict below still plays.
    const std::vector<uint8_t> sound = test::wavFile(test::sineFrames(4410, 100, 8000));
    std::filesystem::create_directories(dir / "resources");
    writeWholeFile((dir / "resources/music.mp3").string(), sound.data(), sound.size());
    Json document = test::emptyProduction(16.0);
    // Without "music" in the document, the music comes from resources/music.mp3, as the first
    // assertion shows.
    document.erase("music");
    // One memo shared by every call, so each judged() builds new SideFiles and a new Demo over the
    // same remembered reads.
    const auto memo = std::make_shared<SideFileMemo>(std::chrono::nanoseconds(0));
    const auto judged = [&] {
        const SideFiles files(dir.path(), memo);
        const Demo demo(document, files, LoadingProgress());
        return std::pair(demo.music, tool::musicVerdictOf(document, demo, files));
    };

    const auto [bytes, verdict] = judged();
    EXPECT_EQ(bytes->bytes, sound);
    EXPECT_TRUE(verdict->plays);
    const auto [keptBytes, keptVerdict] = judged();
    // These compare pointers, so the second call must return the very objects of the first, not a
    // fresh read.
    EXPECT_EQ(keptBytes, bytes);
    EXPECT_EQ(keptVerdict, verdict);

    test::writeTextFile(dir / "resources/music.mp3", "no sound at all");
    const auto [newBytes, newVerdict] = judged();
    // "no sound at all" is 15 bytes, which shows the new file was read.
    EXPECT_EQ(newBytes->length(), 15u);
    EXPECT_FALSE(newVerdict->plays);

    // Embedded music is judged on its own, even though the file on disk still holds no sound.
    document["music"] = encodeBase64(sound);
    EXPECT_TRUE(judged().second->plays);
}

} // namespace
