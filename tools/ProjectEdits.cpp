#include "tools/ProjectEdits.h"

#include "content/ContentError.h"

namespace beatline::tool {

namespace {

// The nesting depth of arrays and objects, counted outside strings; stops counting past
// the limit. Malformed text is left for the parser to name.
int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > kMaxProjectDepth) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

ProjectBody parseProjectBody(std::string_view body) {
    if (nestingDepth(body) > kMaxProjectDepth)
        return {{},
                "the document nests arrays and objects more than " + std::to_string(kMaxProjectDepth) +
                    " deep"};
    Json document;
    try {
        document = parseJsonText(std::string(body), "the project document sent");
    } catch (const ContentError& error) {
        return {{}, error.what()};
    }
    if (!document.is_object())
        return {{}, std::string("a project document is a JSON object, not ") + document.type_name()};
    return {std::move(document), {}};
}

} // namespace beatline::tool
