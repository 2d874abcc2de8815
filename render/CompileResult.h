#pragma once

#include <string>
#include <vector>

namespace beatline {

// Where one line of the text handed to the compiler came from.
struct SourceLine {
    std::string file; // the program's side file (a fragment text may hold others' texts)
    int line = 0;     // 1-based within that file
};

// A compiler or linker message, with the line it names traced back to its file.
struct CompileMessage {
    std::string file; // empty when the message names no line (most linker messages)
    int line = 0;     // 1-based, 0 when none
    std::string text; // the driver's line as printed
    bool operator==(const CompileMessage&) const = default;
};

// How one shader stage or the link went.
struct StepResult {
    bool ok = false;
    std::string log; // the driver's log, empty when it said nothing
};

// The result of compiling and linking one program, as a value: `check`, `play --watch`
// and the editor read it; the player prints the logs as they come.
struct CompileResult {
    StepResult vertex;
    StepResult fragment;
    StepResult link;
    std::vector<CompileMessage> messages; // every log line of the three, in that order
    bool ok() const { return vertex.ok && fragment.ok && link.ok; }
};

// Every line of `text` as coming from `file`, lines 1 to n.
std::vector<SourceLine> linesOf(const std::string& file, const std::string& text);

// The messages of a driver's `log`, one per non-empty line. A line naming a source line
// ("0:12(3): error" from Mesa, "0(12) : error" from NVIDIA, "ERROR: 0:12:" from AMD) is
// traced through `lines`; any other names no file.
std::vector<CompileMessage> compileMessages(const std::string& log, const std::vector<SourceLine>& lines);

// "file:line: text", or the text alone when it names no line.
std::string describe(const CompileMessage& message);

} // namespace beatline
