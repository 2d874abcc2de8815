/*
 * Wraps nlohmann::json with lenient keyed accessors that fall back to empty values, and a
 * per-thread observer that every keyed lookup reports to. It also provides a nesting-depth scan to
 * run before parsing, and a parser that turns the first syntax error into a ContentError with line
 * and column. Most keyed accessors pass through one lookup that notifies the observer only when
 * the value is an object. That lookup returns a shared null for a missing key or a non-object.
 */
#include "content/Json.h"

#include "content/ContentError.h"
#include "content/WholeFile.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace beatline {

namespace {

// One shared null is returned by reference for every missing member, so callers always get a valid
// reference.
const Json kNull;

// Thread-local, so an observer installed on one thread sees only that thread's reads.
thread_local JsonReadObserver readObserver;

const Json& observedMember(const Json& value, const char* key, JsonRead kind) {
    if (readObserver && value.is_object()) readObserver(value, key, kind);
    if (!value.is_object()) return kNull;
    auto it = value.find(key);
    return it == value.end() ? kNull : *it;
}

// The library's document builder, keeping the first error and where it happened
// instead of throwing.
class PlacedDomBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    // false turns off the builder's exceptions, leaving parse_error to record the failure.
    explicit PlacedDomBuilder(Json& result) : json_sax_dom_parser(result, false) {}

    std::string error;
    size_t errorOffset = 0; // bytes read when the parser stopped

    template <class Exception>
    bool parse_error(size_t offset, const std::string&, const Exception& exception) {
        // Only the first error is kept, and returning false stops the parse.
        if (error.empty()) {
            error = exception.what();
            errorOffset = offset;
        }
        return false;
    }
};

struct Place {
    size_t line = 1;   // from 1
    size_t column = 1; // from 1, in bytes
};

Place placeOf(const std::string& text, size_t offset) {
    Place place;
    const size_t end = std::min(offset, text.size());
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++place.line;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    return place;
}

} // namespace

size_t jsonNestingDepth(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    // Brackets inside strings are skipped, and an escaped quote does not end a string. A closer
    // with nothing open is ignored, so stray closers cannot drive the depth below zero.
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Stops early once past the limit: with limit 2, "[[[" returns 3 at the third bracket.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

ScopedJsonReadObserver::ScopedJsonReadObserver(JsonReadObserver observer)
    : previous_(std::exchange(readObserver, std::move(observer))) {}

ScopedJsonReadObserver::~ScopedJsonReadObserver() {
    readObserver = std::move(previous_);
}

bool jsonHas(const Json& value, const char* key) {
    // Like the other keyed reads, the observer hears of the lookup only when the value is an
    // object.
    if (readObserver && value.is_object()) readObserver(value, key, JsonRead::Presence);
    return value.is_object() && value.contains(key);
}

const Json& jsonMember(const Json& value, const char* key) {
    return observedMember(value, key, JsonRead::Member);
}

std::string jsonString(const Json& value) {
    // Anything but a string, null included, reads as an empty string.
    return value.is_string() ? value.get<std::string>() : std::string();
}
std::string jsonString(const Json& value, const char* key) {
    return jsonString(observedMember(value, key, JsonRead::String));
}

double jsonFloat(const Json& value) {
    return value.is_number() ? value.get<double>() : 0.0;
}
double jsonFloat(const Json& value, const char* key) {
    return jsonFloat(observedMember(value, key, JsonRead::Float));
}

int64_t jsonInt(const Json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (!value.is_number_float()) return 0;
    // A decimal without a fraction (512.0) is that integer; any other, or one past the
    // 64-bit range, reads as 0.
    const double number = value.get<double>();
    // The bounds are exactly ±2^63, and the upper one is exclusive because 2^63 does not fit
    // int64_t. So 9.3e18 reads as 0.
    const bool whole = std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63;
    return whole ? int64_t(number) : 0;
}
int64_t jsonInt(const Json& value, const char* key) {
    return jsonInt(observedMember(value, key, JsonRead::Int));
}

int32_t jsonInt32(const Json& value, const char* key, int32_t outOfRange) {
    const Json& member = observedMember(value, key, JsonRead::Int);
    // Unsigned values are compared as uint64_t, so one above the int64 range still gives
    // outOfRange.
    if (member.is_number_unsigned()) {
        const uint64_t number = member.get<uint64_t>();
        return number <= uint64_t(INT32_MAX) ? int32_t(number) : outOfRange;
    }
    if (member.is_number_float()) {
        const double number = member.get<double>();
        // A float with a fraction reads as 0, as in jsonInt. A whole float outside the int32 range
        // gives outOfRange, so 3e9 gives outOfRange rather than 0.
        if (std::trunc(number) != number) return 0;
        return number >= INT32_MIN && number <= INT32_MAX ? int32_t(number) : outOfRange;
    }
    // What remains are signed integers and non-numbers; non-numbers read as 0 and pass the range
    // check.
    const int64_t number = jsonInt(member);
    return number >= INT32_MIN && number <= INT32_MAX ? int32_t(number) : outOfRange;
}

bool jsonBool(const Json& value) {
    return value.is_boolean() && value.get<bool>();
}
bool jsonBool(const Json& value, const char* key) {
    return jsonBool(observedMember(value, key, JsonRead::Bool));
}

int64_t jsonSize(const Json& value) {
    // Strings, numbers, booleans and null all give -1.
    if (value.is_object() || value.is_array()) return int64_t(value.size());
    return -1;
}

Json parseJsonText(const std::string& text, const std::string& origin) {
    // nlohmann reports a number too large for a double (6e665) as out_of_range, without a
    // place; the SAX form hands every error to parse_error with its offset.
    Json result;
    PlacedDomBuilder builder(result);
    Json::sax_parse(text, &builder);
    // A recorded error means the parse stopped, and the partial result is never returned.
    if (!builder.error.empty()) {
        const Place place = placeOf(text, builder.errorOffset);
        throw ContentError("Bad JSON in " + origin + " at line " + std::to_string(place.line) + ", column " +
                           std::to_string(place.column) + ": " + builder.error);
    }
    return result;
}

Json readJsonFile(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    // The file's bytes become the text unchanged, and the path names the origin in any error.
    return parseJsonText(std::string(bytes.begin(), bytes.end()), path.string());
}

} // namespace beatline
