/*
 * Reads and versions project documents for the editor: request bodies are parsed under a nesting
 * limit, saved texts are hashed into quoted entity tags, If-Match values are checked against those
 * tags, and project.json is read back from disk with a version. Numbers from a request's query are
 * parsed strictly in decimal.
 */
#include "tools/editor/ProjectEdits.h"

#include "production/ProjectFormat.h"

#include "content/ContentError.h"
#include "content/WholeFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace beatline::tool {

ProjectBody parseProjectBody(std::string_view body) {
    // Depth is measured on the raw text before parsing, so a body nested past kMaxProjectDepth is
    // refused without the recursive parser walking it.
    if (jsonNestingDepth(body, size_t(kMaxProjectDepth)) > size_t(kMaxProjectDepth))
        return {{},
                "the document nests arrays and objects more than " + std::to_string(kMaxProjectDepth) +
                    " deep"};
    Json document;
    try {
        document = parseJsonText(std::string(body), "the project document sent");
    } catch (const ContentError& error) {
        return {{}, error.what()};
    }
    // Valid JSON of another kind, such as an array or a number, is refused with its type named.
    if (!document.is_object())
        return {{}, std::string("a project document is a JSON object, not ") + document.type_name()};
    return {std::move(document), {}};
}

namespace {

// FNV-1a, 64 bits, as 16 hex digits: a version names a text, it does not guard a secret.
std::string hashOf(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char digits[17];
    // Sixteen hex digits and the terminating null fill the 17-char buffer exactly; zero padding
    // keeps every tag the same length.
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string versionTag(std::string_view savedText) {
    return "\"" + hashOf(savedText) + "\"";
}

bool ifMatchAllows(std::string_view ifMatch, std::string_view current) {
    if (trimmed(ifMatch) == "*") return true;
    while (!ifMatch.empty()) {
        const size_t comma = ifMatch.find(',');
        // Each comma-separated entry is compared after trimming spaces and tabs: for `"a", "b"`
        // against `"b"`, `"a"` fails, the text up to and including the comma is dropped, and `
        // "b"` trims to a match. W/"b" never equals `"b"`, and an empty value allows nothing.
        if (trimmed(ifMatch.substr(0, comma)) == current) return true;
        if (comma == std::string_view::npos) break;
        ifMatch.remove_prefix(comma + 1);
    }
    return false;
}

DiskDocument readDiskDocument(const std::filesystem::path& path, std::string_view heldVersion) {
    std::string text;
    try {
        const std::vector<uint8_t> bytes = readFileBytes(path);
        text.assign(bytes.begin(), bytes.end());
    } catch (const ContentError& error) {
        return {{}, "\"missing\"", std::string("project.json cannot be read: ") + error.what()};
    }
    // When the bytes are exactly what the editor wrote for heldVersion, that version is returned
    // without parsing and with no document.
    if (!heldVersion.empty() && versionTag(text) == heldVersion) return {{}, std::string(heldVersion), {}};
    const ProjectBody parsed = parseProjectBody(text);
    if (!parsed.document)
        return {{}, "\"broken-" + hashOf(text) + "\"", "project.json does not read: " + parsed.error};
    return {parsed.document, versionTag(writeProjectDocument(*parsed.document)), {}};
}

std::optional<double> decimalNumber(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::fixed | std::chars_format::scientific);
    // Refused: empty text, anything after the number ("1.5x"), a leading '+' or space,
    // out-of-range values, and inf or nan, which from_chars parses but isfinite rejects.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return {};
    return value;
}

std::optional<int> decimalWhole(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Base 10 over the whole text: "-3" gives -3, while "+3", "3.0" and values beyond int give
    // nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

} // namespace beatline::tool
