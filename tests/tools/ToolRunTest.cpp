#include "content/Demo.h"
#include "content/WholeFile.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

std::string tool() { return test::builtExecutable("beatline").string(); }

Json projectWithData() {
    Json document = test::emptyProduction(8.0);
    document.erase("music");
    document["datas"] = Json::array({{{"name", "resources/notes.txt"}}});
    return document;
}

void writeSideFile(const std::filesystem::path& dir, const std::string& name, const std::string& text) {
    std::filesystem::create_directories((dir / name).parent_path());
    writeWholeFile((dir / name).string(), text.data(), text.size());
}

TEST(ToolRun, PackThenUnpackGivesBackTheProject) {
    test::TempDir dir;
    writeSideFile(dir / "project", "resources/notes.txt", "hello");
    writeSideFile(dir / "project", "resources/music.mp3", "not really music");
    ASSERT_EQ(test::packProject(dir / "project", projectWithData(), dir / "playable"), 0);
    EXPECT_TRUE(std::filesystem::status(dir / "playable").permissions() != std::filesystem::perms::none);

    ASSERT_EQ(test::run({tool(), "unpack", (dir / "playable").string(), "-o", (dir / "out").string()}), 0);
    const Json original = readJsonFile(dir / "project/project.json");
    const Json unpacked = readJsonFile(dir / "out/project.json");
    EXPECT_EQ(unpacked["datas"], original["datas"]);
    EXPECT_EQ(unpacked["end_beat"], original["end_beat"]);
    EXPECT_EQ(test::readText(dir / "out/resources/notes.txt"), "hello");
    EXPECT_EQ(test::readText(dir / "out/resources/music.mp3"), "not really music");
}

TEST(ToolRun, InspectJsonDescribesTheProduction) {
    test::TempDir dir;
    writeSideFile(dir / "project", "resources/notes.txt", "hello");
    writeSideFile(dir / "project", "resources/music.mp3", "0123456789");
    ASSERT_EQ(test::packProject(dir / "project", projectWithData(), dir / "playable"), 0);
    ASSERT_EQ(test::run({tool(), "inspect", (dir / "playable").string(), "--json"}, ".", dir / "inspect.json"), 0);
    const Json summary = readJsonFile(dir / "inspect.json");
    EXPECT_EQ(summary["end_beat"], 8.0);
    EXPECT_EQ(summary["bpm"], 120.0);
    EXPECT_EQ(summary["music_size"], 10);
    EXPECT_EQ(summary["collections"]["datas"], Json::parse(R"([{"name": "resources/notes.txt", "size": 5}])"));
}

// The tool opens no audio, so samples show their size but no decoded duration.
TEST(ToolRun, InspectListsAudioSamples) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document["audio_samples"] = Json::array({{{"name", "resources/boom.wav"}}});
    std::filesystem::create_directories(dir / "project/resources");
    std::filesystem::copy_file(test::testdata("audio/boom.wav"), dir / "project/resources/boom.wav");
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 0);
    ASSERT_EQ(test::run({tool(), "inspect", (dir / "playable").string(), "--json"}, ".", dir / "inspect.json"), 0);
    EXPECT_EQ(readJsonFile(dir / "inspect.json")["collections"]["audio_samples"],
              Json::parse(R"([{"name": "resources/boom.wav", "size": 18747}])"));
}

TEST(ToolRun, UnpackNeverWritesOutsideItsFolderOrOverExistingWork) {
    test::TempDir dir;
    Demo demo;
    demo.datas.push_back(std::make_unique<Data>());
    demo.datas[0]->name = "../escaped.txt";
    PackageOut package;
    demo.toBinary(package);
    writeWholeFile((dir / "package.bin").string(), package.bytes.data(), package.bytes.size());

    EXPECT_EQ(test::run({tool(), "unpack", (dir / "package.bin").string(), "-o", (dir / "out").string()}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt"));

    writeSideFile(dir / "work", "mine.txt", "keep me");
    EXPECT_EQ(test::run({tool(), "unpack", (dir / "package.bin").string(), "-o", (dir / "work").string()}), 1);
    EXPECT_EQ(test::readText(dir / "work/mine.txt"), "keep me");
}

TEST(ToolRun, BadInputGivesMessageAndFailure) {
    test::TempDir dir;
    writeWholeFile((dir / "junk").string(), "junk", 4);
    EXPECT_EQ(test::run({tool(), "inspect", (dir / "junk").string()}), 1);
    EXPECT_EQ(test::run({tool(), "pack", (dir / "missing").string(), "-o", (dir / "x").string()}), 1);
    EXPECT_EQ(test::run({tool(), "frobnicate"}), 2);
    EXPECT_EQ(test::run({tool(), "pack"}), 2);
}

} // namespace
