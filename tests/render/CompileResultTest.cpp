/*
 * Tests how shader compile logs are traced back to source files. resolveIncludesWithLines expands
 * #include lines from the program list and records, for each output line, the file and line it
 * came from. compileMessages parses driver log lines in three location formats, maps each log line
 * through that table, folds continuation lines into the message before them and chooses a
 * severity. describe prints a message as "file:line: body", or just the body when no file is
 * known.
 */
#include "render/CompileResult.h"
#include "render/ShaderProgram.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// A record holding only a fragment file name and source; the tests here give it nothing else.
std::unique_ptr<ShaderProgram> program(const std::string& file, const std::string& text) {
    auto made = std::make_unique<ShaderProgram>();
    made->fragment_shader_filename = file;
    made->fragment_shader_source = text;
    return made;
}

// Lines of included texts keep their own file and line, also two levels deep, and
// the lines after an include line keep theirs.
TEST(CompileResult, IncludedLinesTraceBackToTheirFiles) {
    // Included texts are resolved in collection order: the common text brings the noise
    // line, which the noise program, later in the list, then resolves.
    ShaderList programs;
    programs.push_back(program("common.frag", "// common\n#include \"noise.frag\"\nfloat two = 2.0;"));
    programs.push_back(program("noise.frag", "float noise() {\n  return 0.5;\n}"));
    programs.push_back(program("main.frag", "#version 150\n#include \"common.frag\"\nvoid main() {\n}\n"));
    // Resolves main.frag as the program itself, passing programs[2] as the including one.
    const ResolvedSource resolved = resolveIncludesWithLines(programs[2]->fragment_shader_source, "main.frag",
                                                             programs, programs[2].get());
    // The line-tracking variant must produce exactly the same text as resolveIncludes.
    EXPECT_EQ(resolved.text,
              resolveIncludes(programs[2]->fragment_shader_source, programs, programs[2].get()));
    const std::vector<std::pair<std::string, int>> expected = {
        {"main.frag", 1},   {"common.frag", 1}, {"noise.frag", 1}, {"noise.frag", 2}, {"noise.frag", 3},
        {"common.frag", 3}, {"main.frag", 3},   {"main.frag", 4},  {"main.frag", 5}};
    ASSERT_EQ(resolved.lines.size(), expected.size()) << resolved.text;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(resolved.lines[i].file, expected[i].first) << "line " << i + 1;
        EXPECT_EQ(resolved.lines[i].line, expected[i].second) << "line " << i + 1;
    }
}

TEST(CompileResult, DriverMessagesNameFileAndLine) {
    const std::vector<SourceLine> lines = {{"main.frag", 1}, {"noise.frag", 7}, {"main.frag", 2}};
    struct Case {
        const char* log;
        CompileMessage expected;
    };
    const Case cases[] = {
        {"0:2(14): error: syntax error, unexpected ';'",
         {"noise.frag", 7, "0:2(14): error: syntax error, unexpected ';'",
          "error: syntax error, unexpected ';'"}},
        {"0(3) : error C0000: syntax error",
         {"main.frag", 2, "0(3) : error C0000: syntax error", "error C0000: syntax error"}},
        {"ERROR: 0:1: 'x' : undeclared identifier",
         {"main.frag", 1, "ERROR: 0:1: 'x' : undeclared identifier", "ERROR: 'x' : undeclared identifier"}},
        {"error: linking failed", {"", 0, "error: linking failed", "error: linking failed"}},
        {"0:99(1): error: past the end",
         {"", 0, "0:99(1): error: past the end", "0:99(1): error: past the end"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compileMessages(c.log, lines, false), std::vector<CompileMessage>{c.expected}) << c.log;
    // Blank log lines are skipped: two located lines give two messages.
    EXPECT_EQ(compileMessages("\n0:1(1): warning: a\n\n0:3(1): error: b\n", lines, false).size(), 2u);
    EXPECT_EQ(describe({"noise.frag", 7, "0:2(14): error: x", "error: x"}), "noise.frag:7: error: x");
    // The candidates a message lists, each on its own indented line, belong to it.
    const std::string candidates = "0:1(8): error: `nothing' undeclared\n"
                                   "0:1(8): error: no matching function for call to `texture(error, vec2)'; "
                                   "candidates are:\n"
                                   "0:1(8): error:    vec4 texture(sampler1D, float)\n"
                                   "0:1(8): error:    vec4 texture(sampler2D, vec2)\n"
                                   "0:3(1): warning: `edge' used uninitialized\n"
                                   "error: linking failed\n"
                                   "    because of the above\n";
    // Expected: the undeclared error; the no-match error with both candidate lines folded into it
    // with a two-space indent; the warning; and the link error carrying its indented continuation
    // line.
    const std::vector<CompileMessage> messages = compileMessages(candidates, lines, false);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1].body,
              "error: no matching function for call to `texture(error, vec2)'; candidates are:\n"
              "  vec4 texture(sampler1D, float)\n"
              "  vec4 texture(sampler2D, vec2)");
    EXPECT_EQ(messages[1].line, 1);
    EXPECT_EQ(messages[2].body, "warning: `edge' used uninitialized");
    EXPECT_EQ(messages[3].body, "error: linking failed\n  because of the above");
    EXPECT_EQ(describe({"", 0, "error: linking failed", "error: linking failed"}), "error: linking failed");
}

// The severity is the driver's word after the location, whatever the step's outcome; a
// message that says neither takes the step's: an error when it failed, else a warning.
TEST(CompileResult, EachMessageCarriesTheSeverityTheDriverGaveIt) {
    // Three entries, so every log line used below maps to a known line.
    const std::vector<SourceLine> lines = {{"main.frag", 1}, {"main.frag", 2}, {"main.frag", 3}};
    constexpr auto Error = CompileSeverity::Error;
    constexpr auto Warning = CompileSeverity::Warning;
    struct Case {
        const char* log;
        bool stepOk;
        CompileSeverity expected;
    };
    // Each pair runs the same log with a failed and a succeeded step, showing that an explicit
    // word wins over the step's outcome.
    const Case cases[] = {
        {"0:2(3): error: `x' undeclared", false, Error},
        {"0:2(3): error: `x' undeclared", true, Error},
        {"0:3(1): warning: `edge' used uninitialized", false, Warning},
        {"0:3(1): warning: `edge' used uninitialized", true, Warning},
        {"0(3) : warning C7050: \"edge\" might be used before being initialized", false, Warning},
        {"ERROR: 0:1: 'x' : undeclared identifier", true, Error},
        {"WARNING: 0:1: extension not supported", false, Warning},
        {"error: linking failed", true, Error},
        // Neither word where a severity goes: the step decides, whatever the text holds.
        {"0:1(1): the compiler found an error here", false, Error},
        {"0:1(1): the compiler found an error here", true, Warning},
        {"Fragment shader is not compiled.", false, Error},
        {"Fragment shader was successfully compiled.", true, Warning},
    };
    for (const Case& c : cases) {
        const std::vector<CompileMessage> messages = compileMessages(c.log, lines, c.stepOk);
        ASSERT_EQ(messages.size(), 1u) << c.log;
        EXPECT_EQ(messages[0].severity, c.expected) << c.log << (c.stepOk ? " (step ok)" : " (step failed)");
    }
    // A message carried on by its candidates keeps the first line's severity.
    const std::vector<CompileMessage> carried =
        compileMessages("0:1(8): warning: a\n0:1(8): error:    vec4 texture(sampler2D, vec2)\n", lines, true);
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].severity, Warning);
}

} // namespace
