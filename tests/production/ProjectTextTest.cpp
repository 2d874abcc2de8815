/*
 * Tests the Latin-1 and UTF-8 conversion and how a Demo applies it. latin1ToUtf8 and utf8ToLatin1
 * must round-trip all 256 bytes, and utf8ToLatin1 must report a refused character and its byte
 * offset. A Demo reads UTF-8 JSON into Latin-1 strings, including control point keys, and toJson
 * writes UTF-8 back. A character above U+00FF makes construction throw a ContentError naming the
 * key and the object, and unresolved event group members each log one warning.
 */
#include "production/ProjectText.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "content/Latin1.h"
#include "production/Demo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Records.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

TEST(ProjectText, EveryLatin1ByteRoundTripsThroughUtf8) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += char(byte);
    const std::string utf8 = latin1ToUtf8(everyByte);
    // The 128 ASCII bytes stay one byte each; each of the other 128 takes two in UTF-8.
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(latin1ToUtf8("Gr\xFC\xDF"
                           "e"),
              "Grüße");
    EXPECT_EQ(utf8ToLatin1(utf8), everyByte);
}

TEST(ProjectText, Utf8WithoutLatin1FormIsRefused) {
    struct Case {
        std::string utf8;
        char32_t character; // 0: not UTF-8
        size_t offset;
    };
    // The offset is the byte where the refused sequence starts: in "x\xC3(" the bad two-byte
    // sequence begins at byte 1.
    const Case cases[] = {
        {"a\u20AC", 0x20AC, 1},       // the euro sign is not Latin-1
        {"ab\U0001F600", 0x1F600, 2}, // nor anything outside the first plane
        {"\xC3", 0, 0},               // cut short
        {"x\xC3(", 0, 1},             // bad continuation
        {"\xC1\xA9", 0, 0},           // overlong forms of Latin-1 characters
        {"\xE0\x80\xA9", 0, 0},
        {"\xFF", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        Latin1Failure failure;
        // A refusal returns false and fills failure, with character 0 for input that is not valid
        // UTF-8 at all.
        EXPECT_FALSE(utf8ToLatin1(c.utf8, &failure));
        EXPECT_EQ(failure.character, c.character);
        EXPECT_EQ(failure.offset, c.offset);
    }
}

// The package keeps Latin-1 bytes however the document is written; the document the
// production writes is UTF-8 and names keys with such characters too.
TEST(ProjectText, DemoReadsUtf8AndWritesUtf8) {
    const Json project = Json::parse(R"({"bpm": 120.0, "end_beat": 8.0, "music": "",
        "events": [{"name": "Grüße", "type": 1, "control_points": {"café": {"mode": 1, "repeat": false,
        "control_points": [{"beat": 0.0, "value": 0.0, "text": "Ça va?"}]}}}]})");
    const Demo demo(project, SideFiles::none(), LoadingProgress());
    ASSERT_EQ(demo.events.size(), 1u);
    // The name is held as the Latin-1 bytes FC and DF.
    EXPECT_EQ(demo.events[0]->name, "Gr\xFC\xDF"
                                    "e");
    // Control point track keys are converted too, so the track is found under its Latin-1 name.
    ASSERT_TRUE(demo.events[0]->findTrack("caf\xE9"));
    EXPECT_EQ(demo.events[0]->findTrack("caf\xE9")->control_points[0].text, "\xC7"
                                                                            "a va?");
    // toJson converts back: the written name compares equal to the UTF-8 literal, and the document
    // dumps without throwing.
    const Json written = demo.toJson(nullptr);
    EXPECT_EQ(written["events"][0]["name"], "Grüße");
    EXPECT_NO_THROW((void)written.dump());
}

TEST(ProjectText, RefusalNamesTheKeyAndTheObject) {
    const Json project = Json::parse(R"({"end_beat": 8.0, "music": "",
        "events": [{"name": "intro", "type": 1}, {"name": "outro", "type": 1, "control_points":
        {"title": {"control_points": [{"beat": 0.0, "text": "€5"}]}}}]})");
    try {
        const Demo demo(project, SideFiles::none(), LoadingProgress());
        FAIL() << "accepted";
    } catch (const ContentError& error) {
        // The message names the key, the list and the event's name, and gives the code point of
        // the first character outside Latin-1.
        EXPECT_EQ(std::string(error.what()),
                  "project.json: \"text\" of events \"outro\" holds U+20AC, which the player cannot show: "
                  "package texts hold U+0000 to U+00FF only");
    }
}

// Every reference that names nothing gets one line, group members included.
TEST(ProjectText, DanglingGroupMemberGetsOneLine) {
    const Json project = Json::parse(R"({"end_beat": 8.0, "music": "",
        "events": [{"name": "flash", "type": 1}],
        "event_groups": [{"name": "chorus", "events": ["flash", "", "nobody"]}]})");
    test::LogCapture log;
    const Demo demo(project, SideFiles::none(), LoadingProgress());
    std::vector<std::string> groupLines;
    // Only warnings in the "timeline" category that begin "Event group" are kept, leaving out any
    // other lines the load logs.
    for (const std::string& text : log.texts(LogLevel::Warning, "timeline"))
        if (text.starts_with("Event group")) groupLines.push_back(text);
    // The empty member name "" logs nothing; only "nobody", which names no event, gets a line.
    EXPECT_EQ(groupLines, std::vector<std::string>{
                              "Event group \"chorus\": no event named \"nobody\"; the member is left empty"});
    // Dangling members keep their slots, so the group still has three entries.
    ASSERT_EQ(demo.event_groups[0]->events.size(), 3u);

    // In a package an empty member is id 0; an id nothing bears dangles.
    EventGroup group;
    group.name = "verse";
    // With an empty IdMap, id 0 is taken as an empty member and logs nothing, while 99 resolves to
    // no event and logs one warning.
    group.member_ids = {0, 99};
    test::LogCapture packageLog;
    group.resolveReferences(IdMap());
    EXPECT_EQ(
        packageLog.texts(LogLevel::Warning, "timeline"),
        std::vector<std::string>{"Event group \"verse\": no event with id 99; the member is left empty"});
}

} // namespace
