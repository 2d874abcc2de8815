#pragma once

#include "content/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace beatline {

// Lenient accessors: a missing key or a value of another kind reads as that kind's
// empty value. A float read takes any number (130 reads as 130, like 130.0); an
// integer read takes an integral value, also written as a decimal (2.0 reads as 2, as
// JSON Schema counts it; 2.5 reads as 0).
bool jsonHas(const Json& value, const char* key);
const Json& jsonMember(const Json& value, const char* key); // null when absent
std::string jsonString(const Json& value);
std::string jsonString(const Json& value, const char* key);
double jsonFloat(const Json& value);
double jsonFloat(const Json& value, const char* key);
int64_t jsonInt(const Json& value);
int64_t jsonInt(const Json& value, const char* key);
// An int32 field: like jsonInt, but an integral value that does not fit gives
// `outOfRange` rather than wrapping round into some meaningful small number.
int32_t jsonInt32(const Json& value, const char* key, int32_t outOfRange);
bool jsonBool(const Json& value);
bool jsonBool(const Json& value, const char* key);
// Number of members or elements; -1 for every other kind.
int64_t jsonSize(const Json& value);

// What a keyed accessor was asked for, as the read observer sees it.
enum class JsonRead { Presence, Member, String, Float, Int, Bool };
// Sees every keyed lookup of the accessors above on this thread: the object looked in,
// the key and the accessor's kind. The test that holds the project form's table to the
// readers watches with it; nothing else does.
using JsonReadObserver = std::function<void(const Json& object, const char* key, JsonRead kind)>;
class ScopedJsonReadObserver {
  public:
    explicit ScopedJsonReadObserver(JsonReadObserver observer);
    ~ScopedJsonReadObserver();
    ScopedJsonReadObserver(const ScopedJsonReadObserver&) = delete;
    ScopedJsonReadObserver& operator=(const ScopedJsonReadObserver&) = delete;

  private:
    JsonReadObserver previous_;
};

// How deep arrays and objects nest in a JSON text, counted outside strings, so that a
// document too deep for a recursive reader is refused before it is parsed. Stops counting
// once past `limit` (returning more than it). Malformed text is left for the parser to name.
size_t jsonNestingDepth(std::string_view text, size_t limit = SIZE_MAX);

// Parses a JSON document; bad syntax throws ContentError naming the file and position.
Json parseJsonText(const std::string& text, const std::string& origin);
Json readJsonFile(const std::filesystem::path& path);

} // namespace beatline
