#include "content/Json.h"

#include "content/ContentError.h"
#include "content/WholeFile.h"

namespace beatline {

namespace {
const Json kNull;
}

bool jsonHas(const Json& value, const char* key) {
    return value.is_object() && value.contains(key);
}

const Json& jsonMember(const Json& value, const char* key) {
    if (!value.is_object()) return kNull;
    auto it = value.find(key);
    return it == value.end() ? kNull : *it;
}

std::string jsonString(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}
std::string jsonString(const Json& value, const char* key) {
    return jsonString(jsonMember(value, key));
}

double jsonFloat(const Json& value) {
    return value.is_number_float() ? value.get<double>() : 0.0;
}
double jsonFloat(const Json& value, const char* key) {
    return jsonFloat(jsonMember(value, key));
}

int64_t jsonInt(const Json& value) {
    return value.is_number_integer() ? value.get<int64_t>() : 0;
}
int64_t jsonInt(const Json& value, const char* key) {
    return jsonInt(jsonMember(value, key));
}

int32_t jsonInt32(const Json& value, const char* key, int32_t outOfRange) {
    const Json& member = jsonMember(value, key);
    if (member.is_number_unsigned()) {
        const uint64_t number = member.get<uint64_t>();
        return number <= uint64_t(INT32_MAX) ? int32_t(number) : outOfRange;
    }
    const int64_t number = jsonInt(member);
    return number >= INT32_MIN && number <= INT32_MAX ? int32_t(number) : outOfRange;
}

bool jsonBool(const Json& value) {
    return value.is_boolean() && value.get<bool>();
}
bool jsonBool(const Json& value, const char* key) {
    return jsonBool(jsonMember(value, key));
}

int64_t jsonSize(const Json& value) {
    if (value.is_object() || value.is_array()) return int64_t(value.size());
    return -1;
}

Json parseJsonText(const std::string& text, const std::string& origin) {
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw ContentError("Bad JSON in " + origin + ": " + e.what());
    }
}

Json readJsonFile(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return parseJsonText(std::string(bytes.begin(), bytes.end()), path.string());
}

} // namespace beatline
