/*
 * Runs the beatline executable on packages and project folders and checks text encoding, side-file
 * conflicts, path refusals, folder-versus-file messages and trailing bytes. Packages are built
 * in-process by serializing a Demo with test::recordOf, optionally followed by extra bytes.
 * Projects come from JSON through test::packProject. runTool captures the exit status and
 * everything printed. Several tests go from unpack to pack and back to unpack and compare the
 * resulting project.json, so any loss along the way shows as a difference. Refusal tests then
 * inspect the file system for absent folders, untouched inputs or leftover .partial files.
 */
#include "content/WholeFile.h"
#include "production/Demo.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/Records.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

std::string tool() {
    return test::builtExecutable("beatline").string();
}

// trailing is appended after the serialized record, which models a package with bytes past its
// last object.
void writePackage(const Demo& demo, const std::filesystem::path& path, const std::string& trailing = "") {
    std::vector<uint8_t> bytes = test::recordOf(demo);
    bytes.insert(bytes.end(), trailing.begin(), trailing.end());
    writeWholeFile(path.string(), bytes.data(), bytes.size());
}

// Builds a Data entry whose buffer holds the bytes of text under the given name.
std::unique_ptr<Data> data(const std::string& name, const std::string& text) {
    auto object = std::make_unique<Data>();
    object->name = name;
    object->buffer = std::make_unique<ByteBuffer>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return object;
}

// Runs the tool; gives its status and what it printed on both streams.
std::pair<int, std::string> runTool(const test::TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> command = {tool()};
    command.insert(command.end(), args.begin(), args.end());
    const int status = test::run(command, dir.path(), dir / "output.txt");
    return {status, test::readText(dir / "output.txt")};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Package texts are the Latin-1 bytes the player draws; the project form is UTF-8. Every
// byte value survives unpack and pack, and the document reads as the editor wrote it.
TEST(ToolFixes, Latin1TextsRoundTripThroughTheUtf8ProjectForm) {
    test::TempDir dir;
    Demo demo;
    std::string everyByte;
    // Starts at 1, so the string holds the 255 nonzero byte values once each.
    for (int byte = 1; byte < 256; ++byte)
        everyByte += char(byte);
    // The literal is split because "\xDFe" would be read as one hex escape that swallows the e.
    demo.datas.push_back(data("resources/Gr\xFC\xDF"
                              "e.txt",
                              everyByte));
    demo.events.push_back(std::make_unique<Event>());
    demo.events[0]->type = kEffectEvent; // events of unknown types keep no name
    demo.events[0]->end_beat = 1.0f;
    demo.events[0]->name = "Gr\xFC\xDF"
                           "e";
    // The track name and the control point's text are Latin-1 too, so every byte value passes
    // through track data as well as side files.
    demo.events[0]->tracks["caf\xE9"].control_points.push_back({0.0f, 0.0f, everyByte});
    writePackage(demo, dir / "package.bin");

    ASSERT_EQ(runTool(dir, {"unpack", "package.bin", "-o", "project"}).first, 0);
    const std::string document = test::readText(dir / "project/project.json");
    // The source file spells Grüße in UTF-8, so this checks that the Latin-1 bytes ü and ß were
    // converted when written to the document.
    EXPECT_TRUE(contains(document, "\"Grüße\"")) << document;
    EXPECT_TRUE(contains(document, "\"café\"")) << document;
    // The side file gets a UTF-8 name on disk, but its contents stay the raw bytes from the
    // package.
    EXPECT_EQ(test::readText(dir / "project/resources/Grüße.txt"), everyByte);

    // pack reads resources/music.mp3, and an empty file is enough for this test.
    test::writeTextFile(dir / "project/resources/music.mp3", "");
    // check calls this bare production broken; the texts are what it packs.
    ASSERT_EQ(runTool(dir, {"pack", "project", "-o", "playable", "--force"}).first, 0);
    ASSERT_EQ(runTool(dir, {"unpack", "playable", "-o", "again"}).first, 0);
    // Compares the documents as text, so any change in escaping or key order would fail too.
    EXPECT_EQ(test::readText(dir / "again/project.json"), document);

    // inspect reads the original package directly and must show names in UTF-8 the same way unpack
    // does.
    const auto [status, output] = runTool(dir, {"inspect", "package.bin", "--json"});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(contains(output, "\"Grüße\"")) << output;
}

TEST(ToolFixes, PackRefusesCharactersThePlayerCannotShow) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document["events"] = Json::parse(R"([{"name": "intro", "type": 1, "control_points": {}}])");
    // U+263A has no Latin-1 byte, so pack must refuse it. packProject also writes the project
    // folder that runTool packs again below to get the message.
    document["events"][0]["name"] = "smile \u263A";
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "playable"));

    const auto [status, output] = runTool(dir, {"pack", "project", "-o", "playable"});
    EXPECT_EQ(status, 1);
    // The message names the field, the section, the offending value and its code point.
    EXPECT_TRUE(contains(output, "\"name\" of events \"smile \u263A\" holds U+263A")) << output;
}

// What the folder cannot take without losing bytes stays in the document, one line each.
TEST(ToolFixes, UnpackKeepsConflictingSideFilesInTheDocument) {
    test::TempDir dir;
    Demo demo;
    demo.datas.push_back(data("resources/a.txt", "first"));
    // Same name as entry 0 with different bytes, so it cannot share the file and its buffer must
    // stay in the document.
    demo.datas.push_back(data("resources/a.txt", "second"));
    // Same name and same bytes as entry 0, so the file already holds it and no buffer is kept.
    demo.datas.push_back(data("resources/a.txt", "first"));
    // This name collides with the document itself, and entry 4 would need a.txt to be a folder.
    // These two and entry 1 make the three kept lines.
    demo.datas.push_back(data("project.json", "not the document"));
    demo.datas.push_back(data("resources/a.txt/inner", "under a file"));
    writePackage(demo, dir / "package.bin");

    const auto [status, output] = runTool(dir, {"unpack", "package.bin", "-o", "project"});
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(test::readText(dir / "project/resources/a.txt"), "first");
    const Json document = readJsonFile(dir / "project/project.json");
    const Json& datas = document["datas"];
    EXPECT_FALSE(datas[0].contains("data_buffer"));
    EXPECT_TRUE(datas[1].contains("data_buffer"));
    EXPECT_FALSE(datas[2].contains("data_buffer"));
    EXPECT_TRUE(datas[3].contains("data_buffer"));
    EXPECT_TRUE(datas[4].contains("data_buffer"));
    size_t lines = 0;
    // Restarting at at + 1 counts each occurrence once, even when occurrences are adjacent.
    for (size_t at = output.find("is kept in project.json"); at != std::string::npos;
         at = output.find("is kept in project.json", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << output;

    test::writeTextFile(dir / "project/resources/music.mp3", "");
    ASSERT_EQ(runTool(dir, {"pack", "project", "-o", "playable"}).first, 0);
    ASSERT_EQ(runTool(dir, {"unpack", "playable", "-o", "again"}).first, 0);
    // JSON equality shows that the kept buffers are packed back and unpacked into the same places.
    EXPECT_EQ(readJsonFile(dir / "again/project.json"), document);
}

TEST(ToolFixes, RefusedUnpackLeavesNoFolder) {
    test::TempDir dir;
    Demo demo;
    demo.datas.push_back(data("resources/fine.txt", "fine"));
    // This name climbs out of the project folder, and the whole unpack is refused even though the
    // first entry is fine.
    demo.datas.push_back(data("../escaped.txt", "escaped"));
    writePackage(demo, dir / "package.bin");
    EXPECT_EQ(runTool(dir, {"unpack", "package.bin", "-o", "project"}).first, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "project"));
    // A folder that already exists must also be left exactly as it was found, here empty.
    std::filesystem::create_directory(dir / "empty");
    EXPECT_EQ(runTool(dir, {"unpack", "package.bin", "-o", "empty"}).first, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "empty"));
}

TEST(ToolFixes, PackRefusesOutputsThatAreInputsAndLeavesNoPartialFile) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document.erase("music");
    document["datas"] = Json::array({{{"name", "resources/notes.txt"}}});
    test::writeTextFile(dir / "project/resources/notes.txt", "notes");
    test::writeTextFile(dir / "project/resources/music.mp3", "music");
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 0);
    const std::string documentText = test::readText(dir / "project/project.json");
    // A real player binary lets one case name the same file as both --player and -o.
    std::filesystem::copy_file(test::builtExecutable("beatline-player"), dir / "player");

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-o", "project/project.json"}, "an input of this pack"},
        {{"-o", "project/resources/../resources/notes.txt"}, "an input of this pack"},
        {{"-o", "project/resources/music.mp3"}, "an input of this pack"},
        {{"-o", "player", "--player", "player"}, "an input of this pack"},
        {{"-o", "project"}, "is a folder"},
        {{"-o", "out", "--player", "project"}, "is a folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pack", "project"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // args[1] is the -o value, which tells the cases apart in a failure.
        SCOPED_TRACE(c.args[1]);
        const auto [status, output] = runTool(dir, args);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(contains(output, c.message)) << output;
        // Each refusal must end with its own message and not with an allocation failure.
        EXPECT_FALSE(contains(output, "bad_alloc")) << output;
    }
    // After all the refusals, the inputs still hold what they held before.
    EXPECT_EQ(test::readText(dir / "project/project.json"), documentText);
    EXPECT_EQ(test::readText(dir / "project/resources/notes.txt"), "notes");
    // Any file ending in .partial left anywhere under the temp folder fails the test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().string().ends_with(".partial")) << entry.path();
}

// A folder where the music or a side file is expected is named as such.
TEST(ToolFixes, FolderWhereAFileIsExpectedIsSaid) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document.erase("music");
    // create_directories makes music.mp3 a folder, so pack finds a folder where it expects the
    // music file.
    std::filesystem::create_directories(dir / "project/resources/music.mp3");
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 1);
    auto [status, output] = runTool(dir, {"pack", "project", "-o", "playable"});
    EXPECT_TRUE(contains(output, "music.mp3 is a folder")) << output;

    std::filesystem::create_directory(dir / "folder");
    // Structured bindings cannot be rebound, so std::tie reassigns status and output.
    std::tie(status, output) = runTool(dir, {"inspect", "folder"});
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(contains(output, "folder is a folder")) << output;
}

// The player plays a package with bytes after its last object; the tool reads it too.
TEST(ToolFixes, TrailingBytesAreIgnoredWithACount) {
    test::TempDir dir;
    Demo demo;
    demo.datas.push_back(data("resources/a.txt", "a"));
    // "junk!" is 5 bytes, which is the count the message must report.
    writePackage(demo, dir / "package.bin", "junk!");
    const auto [status, output] = runTool(dir, {"inspect", "package.bin"});
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(contains(output, "ignored 5 bytes after the last object")) << output;
    // unpack accepts the same trailing bytes and does not treat them as an error.
    EXPECT_EQ(runTool(dir, {"unpack", "package.bin", "-o", "project"}).first, 0);
}

} // namespace
