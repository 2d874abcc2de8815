#include "content/SideFiles.h"
#include "content/ContentError.h"
#include "content/Data.h"
#include "content/Json.h"
#include "content/SideFileMemo.h"
#include "content/WholeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

TEST(SideFiles, RefusesNamesThatLeaveTheProjectFolder) {
    const SideFiles files("/tmp/project");
    EXPECT_EQ(files.pathOf("resources/a.png"), std::filesystem::path("/tmp/project/resources/a.png"));
    for (const char* name : {"/etc/passwd", "../outside", "resources/../../x", ""})
        EXPECT_THROW(files.pathOf(name), ContentError) << name;
}

TEST(SideFiles, DataWrittenExternallyReadsBackFromItsFile) {
    test::TempDir dir;
    const SideFiles files(dir.path());
    Data data;
    data.name = "resources/blob.bin";
    data.buffer->bytes = {0, 1, 2, 255};
    const Json value = data.toJson(&files);
    EXPECT_EQ(value, Json({{"name", "resources/blob.bin"}}));
    EXPECT_EQ(readFileBytes(dir / "resources/blob.bin"), data.buffer->bytes);
    EXPECT_EQ(Data(value, files).buffer->bytes, data.buffer->bytes);

    const Json embedded = data.toJson(nullptr);
    EXPECT_EQ(jsonString(embedded, "data_buffer"), "AAEC/w==");
    EXPECT_EQ(Data(embedded, SideFiles::none()).buffer->bytes, data.buffer->bytes);
}

TEST(SideFiles, MissingFileIsReportedByName) {
    test::TempDir dir;
    try {
        Data(Json({{"name", "resources/missing.bin"}}), SideFiles(dir.path()));
        FAIL();
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("File not found: "), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("resources/missing.bin"), std::string::npos);
    }
}

TEST(Json, AccessorsAreLenient) {
    const Json value = Json::parse(R"({"f": 130.0, "g": 130.5, "i": 130, "s": "x", "b": true, "a": [1, 2]})");
    EXPECT_EQ(jsonFloat(value, "f"), 130.0);
    EXPECT_EQ(jsonFloat(value, "i"), 130.0); // a hand-written integer means its value
    EXPECT_EQ(jsonInt(value, "i"), 130);
    EXPECT_EQ(jsonInt(value, "f"), 130); // a whole decimal is that integer, as JSON Schema reads it
    EXPECT_EQ(jsonInt(value, "g"), 0);
    EXPECT_EQ(jsonString(value, "s"), "x");
    EXPECT_EQ(jsonString(value, "i"), "");
    EXPECT_TRUE(jsonBool(value, "b"));
    EXPECT_FALSE(jsonBool(value, "s"));
    EXPECT_EQ(jsonSize(value["a"]), 2);
    EXPECT_EQ(jsonSize(value["s"]), -1);
    EXPECT_EQ(jsonString(Json(), "missing"), "");
}

TEST(Json, BadSyntaxNamesTheDocument) {
    try {
        parseJsonText("{\"a\": ", "project.json");
        FAIL();
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("project.json"), std::string::npos);
    }
}

// A value made from "main.txt" and the file it names, counting how often it is made.
struct Joined {
    std::string text;
};
std::shared_ptr<const Joined> readJoined(const SideFiles& files, int& made, bool reusable = true) {
    return files.remembered<Joined>(
        "main.txt",
        [&] {
            ++made;
            const std::vector<uint8_t> main = files.read("main.txt");
            const std::string other(main.begin(), main.end());
            const std::vector<uint8_t> named = files.read(other);
            return Joined{other + ":" + std::string(named.begin(), named.end())};
        },
        [&](const Joined&) { return reusable; });
}

TEST(SideFileMemo, AValueIsMadeAgainOnlyWhenAFileItReadChanged) {
    test::TempDir dir;
    test::writeTextFile(dir / "main.txt", "part.txt");
    test::writeTextFile(dir / "part.txt", "one");
    const auto memo = std::make_shared<SideFileMemo>(std::chrono::nanoseconds(0));
    int made = 0;
    EXPECT_EQ(readJoined(SideFiles(dir.path(), memo), made)->text, "part.txt:one");

    // Another store with the same memo: nothing is read, yet both files count as read,
    // so a watcher of what the store read still sees the file it names.
    const SideFiles again(dir.path(), memo);
    EXPECT_EQ(readJoined(again, made)->text, "part.txt:one");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(again.pathsGiven(), (std::set<std::filesystem::path>{dir / "main.txt", dir / "part.txt"}));

    test::writeTextFile(dir / "part.txt", "two!"); // the named file, not the one asked for
    EXPECT_EQ(readJoined(SideFiles(dir.path(), memo), made)->text, "part.txt:two!");
    EXPECT_EQ(made, 2);
    readJoined(SideFiles(dir.path(), memo), made, false); // refused by its reader
    EXPECT_EQ(made, 3);
    readJoined(SideFiles(dir.path()), made); // no memo
    EXPECT_EQ(made, 4);

    // A making that fails keeps nothing and leaves the store reading as before.
    std::filesystem::remove(dir / "part.txt");
    const SideFiles failing(dir.path(), memo);
    EXPECT_THROW(readJoined(failing, made), ContentError);
    test::writeTextFile(dir / "part.txt", "three");
    EXPECT_EQ(readJoined(failing, made)->text, "part.txt:three");
    EXPECT_EQ(made, 6);
}

TEST(SideFileMemo, AFileWrittenJustBeforeTheReadIsReadAgain) {
    // Written within the file system's time step, a file could change again without its
    // stamp changing: what is made from it is not kept.
    test::TempDir dir;
    test::writeTextFile(dir / "main.txt", "part.txt");
    test::writeTextFile(dir / "part.txt", "one");
    const auto memo = std::make_shared<SideFileMemo>();
    int made = 0;
    readJoined(SideFiles(dir.path(), memo), made);
    readJoined(SideFiles(dir.path(), memo), made);
    EXPECT_EQ(made, 2);
}

} // namespace
