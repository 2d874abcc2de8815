/*
 * Turns an ErrorKind into its HTTP status and its stable name, and builds the JSON bodies the
 * editor's routes send.
 */
#include "tools/editor/EditorAnswer.h"

namespace beatline::tool {

int statusOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::BadRequest:
    case ErrorKind::FrameTooLarge:
        return 400;
    case ErrorKind::Forbidden:
        return 403;
    case ErrorKind::NotFound:
    case ErrorKind::NoMusic:
        return 404;
    case ErrorKind::VersionStale:
        return 412;
    case ErrorKind::TooLarge:
        return 413;
    case ErrorKind::RangeNotSatisfiable:
        return 416;
    case ErrorKind::DoesNotRead:
        return 422;
    case ErrorKind::VersionRequired:
        return 428;
    case ErrorKind::SaveFailed:
    case ErrorKind::Internal:
        return 500;
    case ErrorKind::NoDisplay:
    case ErrorKind::Closing:
        return 503;
    }
    // Reached only for a value outside the enumerators, for example a cast integer.
    return 500;
}

const char* nameOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::BadRequest:
        return "bad_request";
    case ErrorKind::FrameTooLarge:
        return "frame_too_large";
    case ErrorKind::Forbidden:
        return "forbidden";
    case ErrorKind::NotFound:
        return "not_found";
    case ErrorKind::NoMusic:
        return "no_music";
    case ErrorKind::TooLarge:
        return "too_large";
    case ErrorKind::RangeNotSatisfiable:
        return "range_not_satisfiable";
    case ErrorKind::VersionStale:
        return "version_stale";
    case ErrorKind::VersionRequired:
        return "version_required";
    case ErrorKind::DoesNotRead:
        return "does_not_read";
    case ErrorKind::SaveFailed:
        return "save_failed";
    case ErrorKind::Internal:
        return "internal";
    case ErrorKind::NoDisplay:
        return "no_display";
    case ErrorKind::Closing:
        return "closing";
    }
    // Same fallback as statusOf, so an unknown kind reads as "internal" with status 500.
    return "internal";
}

Answer jsonAnswer(const Json& value, int status) {
    // The JSON is dumped compact. Invalid UTF-8 in strings is replaced instead of throwing while
    // the answer is built.
    return {status, value.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json"};
}

Answer errorAnswer(const Failure& failure, const Json& extra) {
    Json body = {{"error", failure.message}, {"kind", nameOf(failure.kind)}};
    // Keys in extra are written last, so one named "error" or "kind" overrides the default.
    for (const auto& [key, value] : extra.items())
        body[key] = value;
    return jsonAnswer(body, statusOf(failure.kind));
}

} // namespace beatline::tool
