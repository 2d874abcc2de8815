#include "render/CompileResult.h"

#include <cstdio>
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

// The source line a driver's message names, 1-based; 0 when it names none.
int namedLine(const std::string& message) {
    // Mesa "0:12(3):", AMD "ERROR: 0:12:", NVIDIA "0(12) :"; the first number is the source string.
    static const std::regex colon(R"((?:^|\s)\d+:(\d+)[(:])");
    static const std::regex parenthesis(R"(^\s*\d+\((\d+)\)\s*:)");
    std::smatch match;
    if (std::regex_search(message, match, colon) || std::regex_search(message, match, parenthesis)) {
        const std::string digits = match[1].str();
        return digits.size() <= 9 ? std::stoi(digits) : 0;
    }
    return 0;
}

} // namespace

std::vector<CompileMessage> compileMessages(const std::string& log, const std::vector<SourceLine>& lines) {
    std::vector<CompileMessage> messages;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string text = log.substr(start, end - start);
        start = end + 1;
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        CompileMessage message{{}, 0, std::move(text)};
        const int line = namedLine(message.text);
        if (line >= 1 && size_t(line) <= lines.size()) {
            message.file = lines[size_t(line) - 1].file;
            message.line = lines[size_t(line) - 1].line;
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

std::string describe(const CompileMessage& message) {
    if (message.file.empty()) return message.text;
    return message.file + ":" + std::to_string(message.line) + ": " + message.text;
}

} // namespace beatline
