/*
 * Converts a JSON document's strings and member keys between Latin-1 package texts and UTF-8,
 * rebuilding arrays and objects recursively and leaving numbers, booleans and null as they are.
 * The Latin-1 direction carries a Place down the tree, so a text with no Latin-1 byte throws
 * ContentError naming the top-level object and the innermost key.
 */
#include "production/ProjectText.h"

#include "content/ContentError.h"
#include "content/Json.h"
#include "content/Latin1.h"

#include <cstdio>

namespace beatline {

namespace {

// Keys are converted as well as values, so a Latin-1 key holding a byte above 0x7F comes out as a
// different, longer UTF-8 key.
Json toUtf8(const Json& value) {
    if (value.is_string()) return latin1ToUtf8(value.get_ref<const std::string&>());
    if (value.is_array()) {
        Json array = Json::array();
        for (const Json& element : value)
            array.push_back(toUtf8(element));
        return array;
    }
    if (value.is_object()) {
        Json object = Json::object();
        for (const auto& [key, member] : value.items())
            object[latin1ToUtf8(key)] = toUtf8(member);
        return object;
    }
    return value;
}

// Where a text sits, for the message: the top-level collection, the element's name (or
// index) and the innermost member key.
struct Place {
    std::string object; // e.g. events "intro"
    std::string key;
};

// Takes the first non-empty string among name, fragment_shader_filename and filename. Otherwise it
// uses a 1-based index, so the third element of an unnamed "events" array is events #3.
std::string describeObject(const std::string& collection, size_t index, const Json& element) {
    // Looked up directly: naming an object for a message is not reading it.
    for (const char* nameKey : {"name", "fragment_shader_filename", "filename"}) {
        const auto it = element.is_object() ? element.find(nameKey) : element.end();
        if (it != element.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return collection + " \"" + it->get<std::string>() + "\"";
    }
    return collection + " #" + std::to_string(index + 1);
}

// A zero failure character means the bytes were not UTF-8. Any other character is printed as U+
// followed by at least four hex digits, for example U+1F600.
std::string latin1Of(const std::string& utf8, const Place& place, bool isKey) {
    Latin1Failure failure;
    if (std::optional<std::string> latin1 = utf8ToLatin1(utf8, &failure)) return *latin1;
    const std::string where = isKey ? "the key \"" + utf8 + "\"" : "\"" + place.key + "\"";
    const std::string object = place.object.empty() ? "the project" : place.object;
    if (failure.character == 0)
        throw ContentError("project.json: " + where + " of " + object + " is not UTF-8 text");
    char code[16];
    std::snprintf(code, sizeof(code), "U+%04X", unsigned(failure.character));
    throw ContentError("project.json: " + where + " of " + object + " holds " + code +
                       ", which the player cannot show: package texts hold U+0000 to U+00FF only");
}

Json toLatin1(const Json& value, const Place& place) {
    if (value.is_string()) return latin1Of(value.get_ref<const std::string&>(), place, false);
    if (value.is_array()) {
        Json array = Json::array();
        for (const Json& element : value)
            array.push_back(toLatin1(element, place));
        return array;
    }
    // Each nested key becomes the Place key, so the message names the innermost key while the
    // object stays the top-level element.
    if (value.is_object()) {
        Json object = Json::object();
        for (const auto& [key, member] : value.items())
            object[latin1Of(key, place, true)] = toLatin1(member, Place{place.object, key});
        return object;
    }
    return value;
}

} // namespace

Json projectFormOf(const Json& packageTexts) {
    return toUtf8(packageTexts);
}

// A non-object document gets an empty Place, which is reported as "the project". Top-level arrays
// name each element through describeObject, and all other members are reported as belonging to
// "the project".
Json packageTextsOf(const Json& projectForm) {
    if (!projectForm.is_object()) return toLatin1(projectForm, Place{});
    Json document = Json::object();
    for (const auto& [key, member] : projectForm.items()) {
        const std::string latin1Key = latin1Of(key, Place{}, true);
        if (!member.is_array()) {
            document[latin1Key] = toLatin1(member, Place{"the project", key});
            continue;
        }
        Json array = Json::array();
        for (size_t i = 0; i < member.size(); ++i)
            array.push_back(toLatin1(member[i], Place{describeObject(key, i, member[i]), key}));
        document[latin1Key] = std::move(array);
    }
    return document;
}

} // namespace beatline
