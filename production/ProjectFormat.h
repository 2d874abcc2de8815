#pragma once

#include "content/JsonFwd.h"

#include <string>
#include <vector>

namespace beatline {

// The project form (project.json) as a contract: what each key holds is described once,
// in the table behind these functions, which the checker, the JSON Schema and the
// reference all follow.

enum class MessageSeverity {
    Error,   // the player reads something other than what the document says
    Warning, // the document holds something the player ignores
};

// One finding about a project document, tied to the field it is about.
struct ProjectMessage {
    MessageSeverity severity = MessageSeverity::Error;
    std::string pointer; // JSON pointer into the document ("/events/3/start_beat"); "" for the whole
    std::string text; // UTF-8, without the pointer: "a string (\"4\"), expected a number; it would read as 0"
};

// "error" or "warning", as the tool and the editor name them.
const char* severityName(MessageSeverity severity);

// Checks a parsed project document against the project form: kinds of values, unknown
// keys (with the nearest known key at that place), event types and track modes. Reads
// nothing else (no side files, no GPU); messages come in document order.
std::vector<ProjectMessage> validateProject(const Json& projectForm);

// The project document as the tool writes it: keys in a stable (sorted) order, two spaces
// of indent, a line end at the end, and every number that is a float32 value in its
// shortest round-trip form (a float32 0.3 as 0.3, not 0.30000001192092896).
std::string writeProjectDocument(const Json& projectForm);

// The JSON Schema (draft 2020-12) of the project form, with descriptions, defaults and enums.
Json projectSchema();

} // namespace beatline
