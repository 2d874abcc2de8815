#pragma once

#include "content/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace beatline {

// Lenient accessors: a missing key or a value of another kind reads as that kind's
// empty value. An integral value is not a float (130 reads as 0.0, 130.0 as 130),
// which is what stored projects rely on.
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

// Parses a JSON document; bad syntax throws ContentError naming the file and position.
Json parseJsonText(const std::string& text, const std::string& origin);
Json readJsonFile(const std::filesystem::path& path);

} // namespace beatline
