#include "tools/Check.h"
#include "tools/Arguments.h"
#include "tools/Commands.h"

#include "content/Log.h"
#include "content/SideFiles.h"
#include "production/Demo.h"
#include "tests/support/Production.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace beatline;
using namespace beatline::tool;

namespace {

using Summary = std::tuple<bool, std::string, std::string>; // error, kind, message

std::vector<Summary> readingFindings(const std::vector<Finding>& findings) {
    std::vector<Summary> found;
    for (const Finding& finding : findings)
        if (finding.kind == FindingKind::Reference || finding.kind == FindingKind::Media)
            found.emplace_back(finding.error(), nameOf(finding.kind), finding.message);
    return found;
}

// What reading reports becomes a finding by what the line is about, as the place that
// logged it said: a reference that names nothing and media left out are errors, a
// parser's note a warning. The words of a line decide nothing, and lines that are no
// warning are no finding.
TEST(Check, ReadingReportsBecomeFindingsByTheirTopicNotTheirWords) {
    Json document = test::emptyProduction(16.0);
    document["effects"] = Json::parse(R"([{"name": "fill", "program": "resources/nothing.frag",
        "textures": [], "effects": [], "font_textures": [], "feedback": false, "screen_texture": false}])");
    const auto read = [&] {
        auto demo = std::make_unique<Demo>(document, SideFiles::inMemory({}), LoadingProgress());
        logLine(LogLevel::Warning, LogTopic::ParserNote, "scene", "Err: it says error: no such thing");
        logLine(LogLevel::Warning, "audio", "Warn: the decoder said no");
        logLine(LogLevel::Error, "audio", "Cannot play the music: no device");
        logLine(LogLevel::Info, "content", "Reading resources/nothing.frag: no file");
        return demo;
    };
    const std::vector<Finding> findings = findingsOf(read, false, "no GL here");
    const std::vector<Summary> expected = {
        {true, "reference", "Effect \"fill\": no program named \"resources/nothing.frag\"; it draws nothing"},
        {false, "media", "Err: it says error: no such thing"},
        {true, "media", "Warn: the decoder said no"},
        {true, "media", "Cannot play the music: no device"},
    };
    EXPECT_EQ(readingFindings(findings), expected);
}

// A usage error names the option at fault, so that a caller need not read it from the text.
TEST(Arguments, UsageErrorsNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
        const char* option;
    };
    const Case cases[] = {
        {{"in", "--fast"}, "unknown option --fast", "--fast"},
        {{"in", "-o"}, "-o needs a value", "-o"},
    };
    for (const Case& c : cases) {
        try {
            parseArguments(c.args, {"-o"}, {});
            ADD_FAILURE() << c.message << ": no error";
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_EQ(error.option(), c.option);
        }
    }
}

} // namespace
