#pragma once

#include "content/Json.h"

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

} // namespace beatline::tool
