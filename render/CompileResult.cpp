#include "render/CompileResult.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <regex>

namespace beatline {

std::vector<SourceLine> linesOf(const std::string& file, const std::string& text) {
    std::vector<SourceLine> lines;
    int number = 1;
    lines.push_back({file, number});
    for (char c : text)
        if (c == '\n') lines.push_back({file, ++number});
    return lines;
}

namespace {

// Where a driver's message names a source line, and the message without that location.
struct Location {
    int line = 0; // 1-based; 0 when the message names none
    std::string body;
};

Location locationOf(const std::string& message) {
    // Mesa "0:12(3): ", AMD "ERROR: 0:12: ", NVIDIA "0(12) : "; the first number is the
    // source string. The whitespace before a location in mid-line is kept.
    static const std::regex colon(R"((^|\s)\d+:(\d+)(?:\(\d+\))?:\s*)");
    static const std::regex parenthesis(R"(^\s*\d+\((\d+)\)\s*:\s*)");
    std::smatch match;
    std::string digits, lead;
    if (std::regex_search(message, match, colon)) {
        lead = match[1].str();
        digits = match[2].str();
    } else if (std::regex_search(message, match, parenthesis)) {
        digits = match[1].str();
    } else {
        return {0, message};
    }
    const int line = digits.size() <= 9 ? std::stoi(digits) : 0;
    return {line, match.prefix().str() + lead + match.suffix().str()};
}

// What a line adds to the message before it, when it carries that message on: a line
// indented after its severity word ("0:5(8): error:    vec4 texture(sampler2D, vec2)",
// a candidate the message before lists), or an indented line naming no place.
std::optional<std::string> continuation(const Location& location) {
    static const std::regex indentedAfterSeverity(R"(^\s*(?:error|warning)\b[^:]*:\s{2,}(\S.*?)\s*$)",
                                                  std::regex::icase);
    static const std::regex indented(R"(^\s+(\S.*?)\s*$)");
    std::smatch match;
    if (std::regex_search(location.body, match, location.line == 0 ? indented : indentedAfterSeverity))
        return match[1].str();
    return std::nullopt;
}

CompileSeverity severityOf(const std::string& body, bool stepOk) {
    static const std::regex word(R"(^\s*(error|warning)\b)", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(body, match, word))
        return stepOk ? CompileSeverity::Warning : CompileSeverity::Error;
    return std::tolower(static_cast<unsigned char>(match[1].str()[0])) == 'w' ? CompileSeverity::Warning
                                                                              : CompileSeverity::Error;
}

} // namespace

std::vector<CompileMessage> compileMessages(const std::string& log, const std::vector<SourceLine>& lines,
                                            bool stepOk) {
    std::vector<CompileMessage> messages;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string text = log.substr(start, end - start);
        start = end + 1;
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        const Location location = locationOf(text);
        if (const std::optional<std::string> more = continuation(location); more && !messages.empty()) {
            messages.back().text += "\n" + text;
            messages.back().body += "\n  " + *more;
            continue;
        }
        CompileMessage message{{}, 0, text, text};
        if (location.line >= 1 && size_t(location.line) <= lines.size()) {
            message.file = lines[size_t(location.line) - 1].file;
            message.line = lines[size_t(location.line) - 1].line;
            message.body = location.body;
        }
        message.severity = severityOf(message.body, stepOk);
        messages.push_back(std::move(message));
    }
    return messages;
}

std::string describe(const CompileMessage& message) {
    if (message.file.empty()) return message.text;
    return message.file + ":" + std::to_string(message.line) + ": " + message.body;
}

const CompileMessage* CompileResult::firstLocated() const {
    for (const StepResult* step : {&vertex, &fragment, &link})
        for (const CompileMessage& message : step->messages)
            if (!message.file.empty()) return &message;
    return nullptr;
}

} // namespace beatline
