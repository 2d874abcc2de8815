#pragma once

#include "content/Json.h"

#include <string>
#include <utility>
#include <vector>

namespace beatline::tool {

// Why an editor request failed; each kind has one HTTP status and one name the page can
// branch on (the "kind" of the error answer), so no status is ever guessed from a text.
enum class ErrorKind {
    BadRequest,          // 400 "bad_request": the body or a parameter is not what the endpoint takes
    FrameTooLarge,       // 400 "frame_too_large": more pixels than the editor draws
    Forbidden,           // 403 "forbidden": token, Host or Origin
    NotFound,            // 404 "not_found": no such page file or endpoint
    NoMusic,             // 404 "no_music": the production has no music, or its file is not there
    TooLarge,            // 413 "too_large": the body is over the cap
    RangeNotSatisfiable, // 416 "range_not_satisfiable": a Range outside the music
    VersionStale,        // 412 "version_stale": If-Match names an older version of project.json
    VersionRequired,     // 428 "version_required": a PUT of the project without If-Match
    DoesNotRead,         // 422 "does_not_read": project.json on disk or the music does not read
    SaveFailed,          // 500 "save_failed": project.json could not be written
    Internal,            // 500 "internal": an unexpected fault
    NoDisplay,           // 503 "no_display": no GL context for frames or the window
    Closing,             // 503 "closing": the editor is shutting down
};

int statusOf(ErrorKind kind);
const char* nameOf(ErrorKind kind);

// A failed request: its kind and the reason, written for the person at the page.
struct Failure {
    ErrorKind kind = ErrorKind::Internal;
    std::string message;
};

// What an editor request gets back: a status, a body, its type and extra headers.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};
};

// `value` as a JSON answer.
Answer jsonAnswer(const Json& value, int status = 200);

// {"error": message, "kind": name} with the kind's status; `extra` adds keys.
Answer errorAnswer(const Failure& failure, const Json& extra = Json::object());

} // namespace beatline::tool
