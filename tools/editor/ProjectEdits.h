#pragma once

#include "content/Json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace beatline::tool {

// Largest body PUT /api/project takes: a project with its side files outside is small;
// one with everything embedded in Base64 still fits.
inline constexpr size_t kMaxProjectBody = 64u << 20;
// Deepest nesting of arrays and objects a body may have. Projects nest five deep; the
// limit keeps the recursive walks over a document (writing, reading) off the stack's end.
inline constexpr int kMaxProjectDepth = 64;

// What the editor makes of the body of PUT /api/project: the document, or why it is not one
// (not JSON, too deeply nested, not an object), naming where.
struct ProjectBody {
    std::optional<Json> document;
    std::string error;
};
ProjectBody parseProjectBody(std::string_view body);

// A version of project.json as a strong entity tag, quoted: a hash of its text as the
// editor writes it, so the same document has the same version in every run and
// reformatting the file on disk is no change.
std::string versionTag(std::string_view savedText);

// True when an If-Match value allows writing over the version `current`: "*", or a
// comma-separated list that names it (weak tags never match).
bool ifMatchAllows(std::string_view ifMatch, std::string_view current);

// project.json as it is on disk: its document and version, or why it does not read (its
// version then names the broken bytes, or "missing"). A file that holds exactly the text the
// editor writes for `heldVersion` is that version without being parsed, and its document is
// left out: after each save the file is compared with what the editor holds.
struct DiskDocument {
    std::optional<Json> document;
    std::string version;
    std::string error;
};
DiskDocument readDiskDocument(const std::filesystem::path& path, std::string_view heldVersion = {});

// A number in a request's query, written in decimal ("0x10", "inf", "" are not numbers).
std::optional<double> decimalNumber(std::string_view text);
std::optional<int> decimalWhole(std::string_view text);

} // namespace beatline::tool
