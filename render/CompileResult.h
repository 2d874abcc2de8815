#pragma once

#include <string>
#include <vector>

namespace beatline {

// Where one line of the text handed to the compiler came from.
struct SourceLine {
    std::string file; // the program's side file (a fragment text may hold others' texts)
    int line = 0;     // 1-based within that file
};

// How bad a compiler or linker message is, read once where the log is parsed.
enum class CompileSeverity {
    Error,   // the driver says "error", or says neither and the step failed
    Warning, // the driver says "warning", or says neither and the step succeeded
};

// A compiler or linker message, with the line it names traced back to its file.
struct CompileMessage {
    std::string file; // empty when the message names no line it could be traced to
    int line = 0;     // 1-based, 0 when none
    std::string text; // the driver's line as printed
    std::string body; // the text without the driver's location; all of it when file is empty
    CompileSeverity severity = CompileSeverity::Error;
    bool operator==(const CompileMessage&) const = default;
};

// How one shader stage or the link went.
struct StepResult {
    bool ok = false;
    std::string log;                      // the driver's whole log, empty when it said nothing
    std::vector<CompileMessage> messages; // one per message of the log (continuation lines joined)
};

// The result of compiling and linking one program, as a value: `check`, `play --watch`
// and the editor read it; the player prints the logs as they come.
struct CompileResult {
    StepResult vertex;
    StepResult fragment;
    StepResult link;
    bool ok() const { return vertex.ok && fragment.ok && link.ok; }
    // The first message of the three steps, in that order, that names a file; null if none.
    const CompileMessage* firstLocated() const;
};

// Every line of `text` as coming from `file`, lines 1 to n.
std::vector<SourceLine> linesOf(const std::string& file, const std::string& text);

// The messages of a driver's `log`, one per message: a line, with the indented lines
// after it that carry it on (the candidates a "no matching function" error lists). A line
// naming a source line ("0:12(3): error" from Mesa, "0(12) : error" from NVIDIA,
// "ERROR: 0:12:" from AMD) is traced through `lines`; any other names no file. Each
// message's severity is the word after its location ("error", "warning", in any case);
// one that says neither is an error when the step failed (`stepOk` false).
std::vector<CompileMessage> compileMessages(const std::string& log, const std::vector<SourceLine>& lines,
                                            bool stepOk);

// "file:line: body", or the driver's text alone when it names no line.
std::string describe(const CompileMessage& message);

} // namespace beatline
