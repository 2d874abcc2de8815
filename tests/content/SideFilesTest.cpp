#include "content/SideFiles.h"
#include "content/ContentError.h"
#include "content/Data.h"
#include "content/Json.h"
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

} // namespace
