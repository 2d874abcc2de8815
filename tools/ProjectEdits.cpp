/*
 * Turns the body of a project request into a JSON object, or into an empty document plus a message
 * saying why it is not one: nested too deep, not JSON, or JSON that is not an object.
 */
#include "tools/ProjectEdits.h"

#include "content/ContentError.h"

namespace beatline::tool {

ProjectBody parseProjectBody(std::string_view body) {
    // The depth is measured on the raw text before parsing, so a body nested past kMaxProjectDepth
    // is refused without being parsed.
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
    if (!document.is_object())
        return {{}, std::string("a project document is a JSON object, not ") + document.type_name()};
    return {std::move(document), {}};
}

} // namespace beatline::tool
