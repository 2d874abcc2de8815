/*
 * Runs the built beatline command-line tool as a child process against small projects in temporary
 * folders, then checks its exit status, the files it writes and what it prints. Helpers locate the
 * executable, build a project document whose data entry is a side file, and write side files under
 * nested folders. Most tests pack with test::packProject first, then run unpack, inspect or
 * capture on the result. Status 0 means success, 1 a failure on the input and 2 a usage error.
 * When both output streams matter, the command goes through sh so stdout and stderr land in
 * separate files.
 */
#include "content/WholeFile.h"
#include "production/Demo.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

std::string tool() {
    return test::builtExecutable("beatline").string();
}

// Starts from test::emptyProduction with end beat 8, removes its music key and lists
// resources/notes.txt as data. The tests using it write resources/music.mp3 beside it and expect
// those bytes back from unpack, or their 10-byte size from inspect.
Json projectWithData() {
    Json document = test::emptyProduction(8.0);
    document.erase("music");
    document["datas"] = Json::array({{{"name", "resources/notes.txt"}}});
    return document;
}

// Creates the parent folders of the file first, so names with subfolders such as
// resources/notes.txt can be written into a fresh temporary folder.
void writeSideFile(const std::filesystem::path& dir, const std::string& name, const std::string& text) {
    std::filesystem::create_directories((dir / name).parent_path());
    writeWholeFile((dir / name).string(), text.data(), text.size());
}

TEST(ToolRun, PackThenUnpackGivesBackTheProject) {
    test::TempDir dir;
    writeSideFile(dir / "project", "resources/notes.txt", "hello");
    writeSideFile(dir / "project", "resources/music.mp3", "not really music");
    ASSERT_EQ(test::packProject(dir / "project", projectWithData(), dir / "playable"), 0);
    // The playable must come out with some permission bits set, not as a file nobody can use.
    EXPECT_TRUE(std::filesystem::status(dir / "playable").permissions() != std::filesystem::perms::none);

    // Unpack must succeed into a folder that does not exist yet and rebuild project.json plus
    // every side file.
    ASSERT_EQ(test::run({tool(), "unpack", (dir / "playable").string(), "-o", (dir / "out").string()}), 0);
    // The original is the project.json that packProject left in the project folder, so the
    // comparison covers what packing kept, key by key for datas and end_beat.
    const Json original = readJsonFile(dir / "project/project.json");
    const Json unpacked = readJsonFile(dir / "out/project.json");
    EXPECT_EQ(unpacked["datas"], original["datas"]);
    EXPECT_EQ(unpacked["end_beat"], original["end_beat"]);
    EXPECT_EQ(test::readText(dir / "out/resources/notes.txt"), "hello");
    EXPECT_EQ(test::readText(dir / "out/resources/music.mp3"), "not really music");
}

// The tools print what a user acts on; --verbose (after any command) adds the lines the
// player prints as it loads: each shader file, each model's VAO count and animation names.
TEST(ToolRun, LoadingLinesOnlyWhenVerbose) {
    test::TempDir dir;
    // Creates a project from the 3d template in the temporary folder; capture then runs with that
    // folder as working directory so the relative name demo resolves.
    ASSERT_EQ(test::run({tool(), "new", "demo", "--template", "3d"}, dir.path()), 0);
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        std::vector<std::string> command = {tool(),   "capture", "demo",   "-o", verbose ? "loud" : "quiet",
                                            "--size", "64x36",   "--from", "4",  "--to",
                                            "4"};
        // Inserted at index 2, right after the capture command, to show the flag is taken after
        // the command name.
        if (verbose) command.insert(command.begin() + 2, "--verbose");
        ASSERT_EQ(test::run(command, dir.path(), dir / "out.txt"), 0) << test::readText(dir / "out.txt");
        const std::string out = test::readText(dir / "out.txt");
        // Each loading line must appear exactly when verbose is set, so a quiet run that still
        // printed one fails as much as a verbose run that lacked it.
        for (const char* line : {"Loading file demo/resources/", "Number of VAOs: ", "name of animation: "})
            EXPECT_EQ(out.find(line) != std::string::npos, verbose) << line << "\n" << out;
    }
}

TEST(ToolRun, InspectJsonDescribesTheProduction) {
    test::TempDir dir;
    writeSideFile(dir / "project", "resources/notes.txt", "hello");
    writeSideFile(dir / "project", "resources/music.mp3", "0123456789");
    ASSERT_EQ(test::packProject(dir / "project", projectWithData(), dir / "playable"), 0);
    // Only stdout is captured to inspect.json, so it must parse as JSON on its own.
    ASSERT_EQ(
        test::run({tool(), "inspect", (dir / "playable").string(), "--json"}, ".", dir / "inspect.json"), 0);
    const Json summary = readJsonFile(dir / "inspect.json");
    EXPECT_EQ(summary["end_beat"], 8.0);
    EXPECT_EQ(summary["bpm"], 120.0);
    // The 10 bytes of 0123456789 written as music.mp3, just as notes.txt reports 5 for hello.
    EXPECT_EQ(summary["music_size"], 10);
    EXPECT_EQ(summary["collections"]["datas"],
              Json::parse(R"([{"name": "resources/notes.txt", "size": 5}])"));
}

// The tool opens no audio, so samples show their size but no decoded duration.
TEST(ToolRun, InspectListsAudioSamples) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document["audio_samples"] = Json::array({{{"name", "resources/boom.wav"}}});
    std::filesystem::create_directories(dir / "project/resources");
    std::filesystem::copy_file(test::testdata("audio/boom.wav"), dir / "project/resources/boom.wav");
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 0);
    ASSERT_EQ(
        test::run({tool(), "inspect", (dir / "playable").string(), "--json"}, ".", dir / "inspect.json"), 0);
    EXPECT_EQ(readJsonFile(dir / "inspect.json")["collections"]["audio_samples"],
              Json::parse(R"([{"name": "resources/boom.wav", "size": 18747}])"));
}

// Fonts open in the tool too; one that does not open says so on stderr, away from the JSON.
TEST(ToolRun, InspectListsFontsAndFontTextures) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document["fonts"] = Json::parse(R"([
        {"name": "mono", "filename": "resources/fonts/DejaVuSansMono.ttf", "ptsize": 24},
        {"name": "junk", "filename": "resources/junk.ttf", "ptsize": 24}])");
    document["font_textures"] = Json::parse(R"([
        {"name": "title", "width": 512, "height": 128, "font": "mono", "center": true, "chars_per_beat": 8},
        {"name": "note", "width": 256, "height": 32, "font": "junk"}])");
    std::filesystem::create_directories(dir / "project/resources/fonts");
    std::filesystem::copy_file(test::testdata("fonts/DejaVuSansMono.ttf"),
                               dir / "project/resources/fonts/DejaVuSansMono.ttf");
    writeSideFile(dir / "project", "resources/junk.ttf", "junk");
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 0);
    // Built as one shell string so stderr can go to err.txt while stdout, the JSON, goes to
    // inspect.json.
    const std::string command = tool() + " inspect " + (dir / "playable").string() + " --json";
    ASSERT_EQ(
        test::run({"sh", "-c", command + " 2>" + (dir / "err.txt").string()}, ".", dir / "inspect.json"), 0);
    // The font that does not open is reported by name, file and point size on stderr, and the run
    // still ends with status 0.
    EXPECT_NE(test::readText(dir / "err.txt").find("Font \"junk\" (resources/junk.ttf, 24 pt): cannot open"),
              std::string::npos);
    const Json collections = readJsonFile(dir / "inspect.json")["collections"];
    // Both fonts are listed with their file sizes; the junk one has size 4 from the four bytes
    // written, and opened false.
    EXPECT_EQ(collections["fonts"], Json::parse(R"([
        {"name": "mono", "filename": "resources/fonts/DejaVuSansMono.ttf", "size": 343140, "ptsize": 24,
         "opened": true},
        {"name": "junk", "filename": "resources/junk.ttf", "size": 4, "ptsize": 24, "opened": false}])"));
    // Fields left out of the note texture come back with defaults: center false and chars_per_beat
    // -1.
    EXPECT_EQ(collections["font_textures"], Json::parse(R"([
        {"name": "title", "width": 512, "height": 128, "font": "mono", "center": true, "chars_per_beat": 8},
        {"name": "note", "width": 256, "height": 32, "font": "junk", "center": false, "chars_per_beat": -1}])"));

    // Without --json the same facts come as text lines.
    ASSERT_EQ(test::run({tool(), "inspect", (dir / "playable").string()}, ".", dir / "inspect.txt"), 0);
    const std::string text = test::readText(dir / "inspect.txt");
    EXPECT_NE(text.find("\"mono\"  filename: resources/fonts/DejaVuSansMono.ttf"), std::string::npos) << text;
    EXPECT_NE(text.find("opened: false"), std::string::npos) << text;
}

// A JPEG texture and a GLB's JPEG whose Huffman tables count more codes than a table holds:
// inspect reads the playable as the player does, refusing both images with one line each on
// stderr, and describes the rest.
TEST(ToolRun, InspectRefusesCraftedImagesWithOneLineEach) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document["textures"] = Json::parse(R"([{"name": "resources/crafted.jpg"}])");
    document["models"] = Json::parse(R"([{"filename": "resources/crafted.glb"}])");
    std::filesystem::create_directories(dir / "project/resources");
    std::filesystem::copy_file(test::testdata("hostile/jpeg-huffman-crash.jpg"),
                               dir / "project/resources/crafted.jpg");
    std::filesystem::copy_file(test::testdata("hostile/gltf-jpeg-huffman-crash.glb"),
                               dir / "project/resources/crafted.glb");
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 0);
    const std::string command = tool() + " inspect " + (dir / "playable").string() + " --json";
    ASSERT_EQ(
        test::run({"sh", "-c", command + " 2>" + (dir / "err.txt").string()}, ".", dir / "inspect.json"), 0);
    // Each refused image must leave its own line on stderr, matched only up to the opening
    // parenthesis since the decoder's reason follows it.
    const std::string err = test::readText(dir / "err.txt");
    for (const char* line :
         {"Texture \"resources/crafted.jpg\": the image does not decode (",
          "Model \"resources/crafted.glb\": image[0] \"l.jpg\": the image does not decode ("})
        EXPECT_NE(err.find(line), std::string::npos) << line << " not in:\n" << err;
    const Json collections = readJsonFile(dir / "inspect.json")["collections"];
    ASSERT_EQ(collections["textures"].size(), 1u);
    // The texture is still listed, but without a width, since its image never decoded.
    EXPECT_FALSE(jsonHas(collections["textures"][0], "width")) << collections["textures"];
    ASSERT_EQ(collections["models"].size(), 1u);
    // The model itself parses even though its embedded image does not.
    EXPECT_EQ(collections["models"][0]["parsed"], true);
    EXPECT_EQ(collections["models"][0]["meshes"], 10);
}

// A text glTF model with its external buffer is packed as one GLB; inspect shows its shape
// and the scene that draws it.
TEST(ToolRun, InspectListsModelsAndScenes) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document["models"] = Json::parse(R"([{"filename": "resources/Box.gltf"}])");
    document["scenes"] = Json::parse(R"([{"name": "box scene", "camera": {},
        "root_node": {"name": "root", "model": "resources/Box.gltf"}}])");
    std::filesystem::create_directories(dir / "project/resources");
    // The .gltf needs its external buffer, so both files are copied for packing to combine them.
    for (const char* file : {"Box.gltf", "Box0.bin"})
        std::filesystem::copy_file(test::testdata(std::string("gltf/Box/glTF/") + file),
                                   dir / "project/resources" / file);
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 0);
    const std::string command = tool() + " inspect " + (dir / "playable").string() + " --json";
    ASSERT_EQ(test::run({"sh", "-c", command + " 2>/dev/null"}, ".", dir / "inspect.json"), 0);
    const Json collections = readJsonFile(dir / "inspect.json")["collections"];
    ASSERT_EQ(collections["models"].size(), 1u);
    const Json& model = collections["models"][0];
    // Packing turns the text glTF and its buffer into one GLB named with .glb appended, and the
    // scene's model reference comes back under the same new name.
    EXPECT_EQ(model["name"], "resources/Box.gltf.glb");
    EXPECT_EQ(model["format"], "glb");
    EXPECT_EQ(model["parsed"], true);
    EXPECT_EQ(model["meshes"], 1);
    EXPECT_EQ(model["primitives"], 1);
    EXPECT_EQ(model["animations"], 0);
    EXPECT_EQ(collections["scenes"], Json::parse(R"([{"name": "box scene", "model": "resources/Box.gltf.glb",
        "camera": true, "camera_scene": null, "camera_scene_only_direction": false}])"));
}

TEST(ToolRun, UnpackNeverWritesOutsideItsFolderOrOverExistingWork) {
    test::TempDir dir;
    Demo demo;
    // Builds the package in memory from a Demo rather than through pack, so the data name
    // ../escaped.txt reaches unpack unchanged.
    demo.datas.push_back(std::make_unique<Data>());
    demo.datas[0]->name = "../escaped.txt";
    PackageOut package;
    demo.toBinary(package);
    writeWholeFile((dir / "package.bin").string(), package.bytes.data(), package.bytes.size());

    // Unpack must fail with status 1 and leave nothing one level above its output folder.
    EXPECT_EQ(test::run({tool(), "unpack", (dir / "package.bin").string(), "-o", (dir / "out").string()}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt"));

    // A second run into a folder that already holds a file must also fail and leave that file as
    // it was.
    writeSideFile(dir / "work", "mine.txt", "keep me");
    EXPECT_EQ(test::run({tool(), "unpack", (dir / "package.bin").string(), "-o", (dir / "work").string()}),
              1);
    EXPECT_EQ(test::readText(dir / "work/mine.txt"), "keep me");
}

TEST(ToolRun, BadInputGivesMessageAndFailure) {
    test::TempDir dir;
    writeWholeFile((dir / "junk").string(), "junk", 4);
    // Bad input, a junk playable or a missing project folder, gives status 1, while an unknown
    // command or pack without arguments is a usage error with status 2.
    EXPECT_EQ(test::run({tool(), "inspect", (dir / "junk").string()}), 1);
    EXPECT_EQ(test::run({tool(), "pack", (dir / "missing").string(), "-o", (dir / "x").string()}), 1);
    EXPECT_EQ(test::run({tool(), "frobnicate"}), 2);
    EXPECT_EQ(test::run({tool(), "pack"}), 2);
}

// What the tool was asked for goes to stdout, why it failed to stderr; each ends in one line end.
TEST(ToolRun, ResultsGoToStdoutAndFailuresToStderr) {
    test::TempDir dir;
    writeWholeFile((dir / "junk").string(), "junk", 4);
    writeSideFile(dir / "project", "project.json", test::emptyProduction(8.0).dump());
    const std::string usageEnd = "as FILE:LINE: MESSAGE).\n"; // the last line of the usage
    struct Case {
        std::string args;
        int status;
        std::string outStart, errStart;
    };
    // Each case gives the arguments, the expected status and how stdout and stderr must start; an
    // empty start means that stream must be empty. --help is a request, so its usage goes to
    // stdout with 0, whereas no arguments put the same usage on stderr with 2.
    const Case cases[] = {
        {"--help", 0, "Usage:\n  beatline new DIR", ""},
        {"", 2, "", "Usage:\n  beatline new DIR"},
        {"frobnicate", 2, "", "beatline: unknown command \"frobnicate\"; see 'beatline --help'"},
        {"inspect " + (dir / "junk").string(), 1, "", "beatline: "},
        // The player named, so that whether the portable one was built (a line on stderr) does not matter.
        {"pack " + (dir / "project").string() + " -o " + (dir / "playable").string() + " --player " +
             test::builtExecutable("beatline-player-stripped").string(),
         0, "Packed " + (dir / "project").string() + ": ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The shell redirects both streams to files, so each one is read whole and checked
        // separately.
        const std::string command =
            tool() + " " + c.args + " >" + (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
        EXPECT_EQ(test::run({"sh", "-c", command}), c.status);
        for (const auto& [file, start] :
             {std::pair{"out.txt", c.outStart}, std::pair{"err.txt", c.errStart}}) {
            const std::string text = test::readText(dir / file);
            EXPECT_TRUE(text.starts_with(start)) << file << ": " << text;
            // starts_with of an empty string always holds, so an empty expectation is checked as
            // an exactly empty file.
            if (start.empty()) {
                EXPECT_EQ(text, "") << file;
            } else {
                // Exactly one line end: a trailing newline but no blank line after it.
                EXPECT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n")) << file << ": " << text;
            }
            // Wherever usage is printed, on either stream, it must end with its last line intact.
            if (start.find("Usage:") != std::string::npos) {
                EXPECT_TRUE(text.ends_with(usageEnd)) << file << ": " << text;
            }
        }
    }
}

} // namespace
