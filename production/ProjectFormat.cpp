/*
 * Checks a project document against the shapes declared in ProjectKeys, builds the JSON Schema
 * that editors use for it, and writes it back out as text. validateProject hands the document to
 * Validator, which walks it recursively from projectShape, extending a JSON pointer at each member
 * and array element, and collects messages with a severity, that pointer and a text saying what
 * the player would read in place of a bad value. projectSchema turns the same shapes into a schema
 * with one $defs entry per shape, so the checker and the editor schema are driven by one table.
 * writeProjectDocument shortens the decimals that are exact float32 values before indenting.
 */
#include "production/ProjectFormat.h"

#include "content/Json.h"
#include "content/ShortestFloat.h"
#include "production/ProjectKeys.h"
#include "timeline/BeatTiming.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace beatline {

namespace {

// JSON pointer escaping: "~" as "~0", "/" as "~1".
std::string pointerTo(const std::string& parent, std::string_view key) {
    // Each character is escaped on its own, so the order of the two escapes does not matter:
    // parent "/events" and key "a/b~" give "/events/a~1b~0". The root pointer is "", so a
    // top-level key "bpm" gives "/bpm".
    std::string pointer = parent + "/";
    for (const char c : key) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
    return pointer;
}

// Array positions are plain decimal segments: "/events" and 2 give "/events/2".
std::string pointerTo(const std::string& parent, size_t index) {
    return parent + "/" + std::to_string(index);
}

// Strings of up to 40 bytes are shown whole. A longer one is cut at byte 40, moving back while
// that byte is a UTF-8 continuation byte (10xxxxxx), so the cut falls at the start of a character;
// for example, if bytes 39 and 40 make one two-byte character, the cut moves to 39.
std::string shownText(std::string_view text) {
    constexpr size_t kShown = 40;
    if (text.size() <= kShown) return "\"" + std::string(text) + "\"";
    size_t cut = kShown;
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) // not inside a UTF-8 character
        --cut;
    return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

// What a value is, as a demo maker would say it: a string ("4"), an integer (5), ...
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return "a string (" + shownText(value.get_ref<const std::string&>()) + ")";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer (" + value.dump() + ")";
    case Json::value_t::number_float:
        return "a decimal number (" + value.dump() + ")";
    case Json::value_t::boolean:
        return "a boolean (" + value.dump() + ")";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    default:
        return "null";
    }
}

// The text that follows "expected" in a mismatch message; the empty return is reached only for a
// value outside the enum.
const char* expected(ValueKind kind) {
    switch (kind) {
    case ValueKind::Number:
        return "a number";
    case ValueKind::Integer:
        return "an integer";
    case ValueKind::String:
        return "a string";
    case ValueKind::Boolean:
        return "true or false";
    case ValueKind::Visible:
        return "true, false, \"true\" or \"false\"";
    case ValueKind::Vec3:
        return "an array of three numbers";
    case ValueKind::Names:
        return "an array of names";
    case ValueKind::Objects:
        return "an array of objects";
    case ValueKind::ObjectMap:
    case ValueKind::Object:
        return "an object";
    }
    return "";
}

// What the player reads for a value of the wrong kind, used when the key's spec names no fallback
// of its own.
const char* kindFallback(ValueKind kind) {
    switch (kind) {
    case ValueKind::Number:
    case ValueKind::Integer:
        return "0";
    case ValueKind::String:
        return "\"\"";
    case ValueKind::Boolean:
        return "false";
    case ValueKind::Vec3:
        return "(0, 0, 0)";
    default:
        return "empty";
    }
}

// A decimal without a fraction (1024.0) is an integer, as JSON Schema counts it.
bool integral(const Json& value) {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double number = value.get<double>();
    // isfinite rules out infinities and NaN before the comparison: 1024.0 counts as an integer,
    // 1024.5 does not.
    return std::isfinite(number) && std::trunc(number) == number;
}

bool hasKind(const Json& value, ValueKind kind) {
    switch (kind) {
    case ValueKind::Number:
        return value.is_number();
    case ValueKind::Integer:
        return integral(value);
    case ValueKind::String:
        return value.is_string();
    case ValueKind::Boolean:
        return value.is_boolean();
    case ValueKind::Visible:
        // Visible also accepts the strings "true" and "false", which are compared as whole JSON
        // values.
        return value.is_boolean() || value == "true" || value == "false";
    case ValueKind::Vec3:
    // Only the array itself is checked here; member() checks the elements.
    case ValueKind::Names:
    case ValueKind::Objects:
        return value.is_array();
    case ValueKind::ObjectMap:
    case ValueKind::Object:
        return value.is_object();
    }
    return false;
}

// Edits between two keys (insertions, deletions, substitutions, swaps of neighbours).
size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] holds the edits between the first i characters of a and the first j of b; the first
    // row and column count pure insertions and deletions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // An adjacent swap costs one edit, so "bmp" against "bpm" is 1 rather than 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The known key closest to `key`, when it is close enough to be a slip of the keyboard.
const KeySpec* nearestKey(const ObjectShape& shape, std::string_view key) {
    const KeySpec* nearest = nullptr;
    size_t best = SIZE_MAX;
    for (const KeySpec& spec : shape.keys) {
        // Both the key as typed and its lowercase form are measured, so "BPM" matches "bpm" at
        // distance 0.
        std::string lowered(key);
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        const size_t distance = std::min(editDistance(key, spec.key), editDistance(lowered, spec.key));
        if (distance < best) {
            best = distance;
            nearest = &spec;
        }
    }
    // One edit is allowed per three characters of the key, at least 1 and at most 3: a 5-character
    // key allows 1, a 9-character key allows 3, and so does a 20-character key. Because the
    // comparison above is strict, a tie keeps the first spec in the shape's order.
    const size_t allowed = std::max<size_t>(1, std::min<size_t>(3, key.size() / 3));
    return best <= allowed ? nearest : nullptr;
}

std::string enumList(const KeySpec& spec) {
    std::string list;
    for (size_t i = 0; i < spec.values.size(); ++i) {
        // Items are joined as "1 (a), 2 (b) and 3 (c)"; a single value has no separator.
        if (i > 0) list += i + 1 == spec.values.size() ? " and " : ", ";
        list += std::to_string(spec.values[i].value) + " (" + spec.values[i].name + ")";
    }
    return list;
}

// Bit n set means event type n, so a mask of 0b1010 lists "1 or 3".
std::string typeList(uint32_t types) {
    std::string list;
    for (int32_t type = 0; type < 32; ++type)
        if (types & (1u << uint32_t(type))) list += (list.empty() ? "" : " or ") + std::to_string(type);
    return list;
}

class Validator {
  public:
    std::vector<ProjectMessage> messages;

    // Checks every member that is present, then the required keys that are absent, then the checks
    // that need the whole object: timing for the project itself and point order for a track. The
    // event type is read only for "event" shapes, so that type-restricted keys can be skipped.
    void object(const Json& value, const ObjectShape& shape, const std::string& pointer) {
        const int32_t eventType = std::string_view(shape.name) == "event" ? readEventType(value) : 0;
        for (const auto& [key, member] : value.items()) {
            const std::string at = pointerTo(pointer, key);
            const auto known = std::find_if(shape.keys.begin(), shape.keys.end(),
                                            [&key = key](const KeySpec& spec) { return key == spec.key; });
            if (known == shape.keys.end()) {
                unknownKey(shape, key, at);
                continue;
            }
            // A key restricted to certain event types is skipped with a warning only when the
            // event's type is known; with type 0 the type has its own message and the key is
            // checked normally.
            if (known->eventTypes != 0 && eventType != 0 &&
                !(known->eventTypes & (1u << uint32_t(eventType)))) {
                warning(at, "read only for events of type " + typeList(known->eventTypes) +
                                "; this event is of type " + std::to_string(eventType) +
                                ", so it is ignored");
                continue;
            }
            // this-> is needed because the structured binding named member hides the method.
            this->member(member, *known, at);
        }
        for (const KeySpec& spec : shape.keys)
            if (spec.required && !value.contains(spec.key))
                error(pointerTo(pointer, spec.key), std::string("missing; required: ") + spec.required);
        // The project shape is recognised by address, not by name.
        if (&shape == &projectShape()) timing(value, pointer);
        if (std::string_view(shape.name) == "track") pointOrder(jsonMember(value, "control_points"), pointer);
    }

  private:
    // The event's type when it is one the player knows, else 0 (its own message says why).
    static int32_t readEventType(const Json& event) {
        const Json& type = jsonMember(event, "type");
        // An absent type reads as the effect type; a non-integer or a number outside 1 to 3 gives
        // 0, which turns off type-specific skipping.
        if (type.is_null()) return kEffectType;
        if (!type.is_number_integer()) return 0;
        const int64_t number = type.get<int64_t>();
        return number >= 1 && number <= 3 ? int32_t(number) : 0;
    }

    void error(const std::string& pointer, std::string text) {
        messages.push_back({MessageSeverity::Error, pointer, std::move(text)});
    }
    void warning(const std::string& pointer, std::string text) {
        messages.push_back({MessageSeverity::Warning, pointer, std::move(text)});
    }

    void unknownKey(const ObjectShape& shape, const std::string& key, const std::string& pointer) {
        if (const KeySpec* nearest = nearestKey(shape, key))
            warning(pointer, std::string("unknown key; did you mean \"") + nearest->key + "\"?");
        else
            warning(pointer, "unknown key; the player ignores it");
    }

    void mismatch(const Json& value, const KeySpec& spec, const std::string& pointer) {
        error(pointer, describe(value) + ", expected " + expected(spec.kind) + "; it would read as " +
                           (spec.fallback ? spec.fallback : kindFallback(spec.kind)));
    }

    // A value of the wrong kind gets one message and no deeper checks; otherwise the kind decides
    // which of its parts are checked next.
    void member(const Json& value, const KeySpec& spec, const std::string& pointer) {
        if (!hasKind(value, spec.kind)) {
            mismatch(value, spec, pointer);
            return;
        }
        switch (spec.kind) {
        case ValueKind::Integer:
            integer(value, spec, pointer);
            break;
        case ValueKind::Vec3:
            vec3(value, pointer);
            break;
        case ValueKind::Names:
            for (size_t i = 0; i < value.size(); ++i)
                if (!value[i].is_string())
                    error(pointerTo(pointer, i), describe(value[i]) + ", expected a name; it names nothing");
            break;
        case ValueKind::Objects:
            for (size_t i = 0; i < value.size(); ++i)
                element(value[i], *spec.shape, pointerTo(pointer, i));
            break;
        case ValueKind::ObjectMap:
            for (const auto& [key, element] : value.items())
                this->element(element, *spec.shape, pointerTo(pointer, key));
            break;
        case ValueKind::Object:
            object(value, *spec.shape, pointer);
            break;
        default:
            break;
        }
    }

    void element(const Json& value, const ObjectShape& shape, const std::string& pointer) {
        if (value.is_object())
            object(value, shape, pointer);
        else
            error(pointer, describe(value) + ", expected an object; it would read as an empty " + shape.name);
    }

    void integer(const Json& value, const KeySpec& spec, const std::string& pointer) {
        // The test follows how the number is stored: an unsigned value can only overflow upwards,
        // a decimal such as 3e9 is compared as a double, and a signed value is compared on both
        // sides.
        const bool fits = value.is_number_unsigned() ? value.get<uint64_t>() <= uint64_t(INT32_MAX)
                          : value.is_number_float()
                              ? value.get<double>() >= INT32_MIN && value.get<double>() <= INT32_MAX
                              : value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX;
        if (!fits) {
            error(pointer, describe(value) + " out of the 32-bit range; it would read as " +
                               (spec.fallback ? spec.fallback : "0"));
            return;
        }
        if (spec.values.empty()) return;
        // hasKind has already required an integral value within 32 bits, so going through double
        // is exact: 2.0 gives 2.
        const auto number = int64_t(value.get<double>());
        for (const EnumValue& known : spec.values)
            if (known.value == number) return;
        error(pointer, std::to_string(number) + " is not a known " + spec.key + "; the known values are " +
                           enumList(spec));
    }

    // The top-level tempo, offset and end beat as the beat clock takes them; a key that is
    // absent or of another kind has its own message already.
    void timing(const Json& project, const std::string& pointer) {
        const auto read = [&](const char* key) { return float(jsonFloat(jsonMember(project, key))); };
        for (const TimingFault& fault : timingFaults(read("bpm"), read("beat_offset"), read("end_beat"))) {
            // Only a key that holds a number is blamed, so a fault caused by an absent or mistyped
            // key does not get a second message.
            if (jsonMember(project, fault.key).is_number())
                error(pointerTo(pointer, fault.key), fault.message);
        }
    }

    // Points out of beat order: the player reads the list in its order and does not sort it.
    void pointOrder(const Json& points, const std::string& track) {
        if (!points.is_array()) return;
        const std::string list = pointerTo(track, "control_points");
        // latest is the highest beat seen so far, not the previous one: beats 0, 8, 4, 6 flag both
        // 4 and 6 against 8. A point without a numeric beat counts as beat 0.
        std::optional<double> latest;
        for (size_t i = 0; i < points.size(); ++i) {
            const Json& beat = jsonMember(points[i], "beat");
            const double number = beat.is_number() ? beat.get<double>() : 0.0;
            if (latest && number < *latest) {
                char text[200];
                std::snprintf(text, sizeof(text),
                              "beat %g comes after a point at beat %g: points must be in ascending beat "
                              "order (this one takes effect only once beat %g is past)",
                              number, *latest, *latest);
                error(pointerTo(pointerTo(list, i), "beat"), text);
            }
            latest = std::max(number, latest.value_or(number));
        }
    }

    void vec3(const Json& value, const std::string& pointer) {
        // A wrong length gets one message for the array; then each of at most the first three
        // elements that is not a number gets its own.
        if (value.size() != 3)
            error(pointer, "an array of " + std::to_string(value.size()) +
                               " values, expected three numbers; a missing value reads as 0, extra ones "
                               "are ignored");
        for (size_t i = 0; i < value.size() && i < 3; ++i)
            if (!value[i].is_number())
                error(pointerTo(pointer, i), describe(value[i]) + ", expected a number; it would read as 0");
    }

    static constexpr int32_t kEffectType = 1; // what an absent "type" reads as
};

// The float32 value `number` holds, in the fewest digits that read back as it; other
// numbers stay as they are.
Json shortestFloats(const Json& value) {
    // Only decimals that are exactly a float32 are rewritten: a double written from 0.1f
    // (0.10000000149011612) comes out as 0.1, while a typed 0.1 is not exactly a float32 and stays
    // as it is. Integers, strings and other values pass through unchanged.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        const float single = float(number);
        if (!std::isfinite(number) || double(single) != number) return value;
        return shortestFloatDecimal(single);
    }
    if (value.is_array()) {
        Json array = Json::array();
        for (const Json& element : value)
            array.push_back(shortestFloats(element));
        return array;
    }
    if (value.is_object()) {
        Json object = Json::object();
        for (const auto& [key, member] : value.items())
            object[key] = shortestFloats(member);
        return object;
    }
    return value;
}

// Declared ahead because key schemas and shape schemas refer to each other through nested shapes.
Json schemaOfKey(const KeySpec& spec);

Json schemaOfShape(const ObjectShape& shape) {
    Json properties = Json::object();
    for (const KeySpec& spec : shape.keys)
        properties[spec.key] = schemaOfKey(spec);
    Json required = Json::array();
    for (const KeySpec& spec : shape.keys)
        if (spec.required) required.push_back(spec.key);
    // Unknown keys are only warnings to the checker; editors show them the same way.
    Json schema = {{"type", "object"},
                   {"description", shape.description},
                   {"properties", std::move(properties)},
                   {"additionalProperties", false}};
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

std::string definitionRef(const ObjectShape& shape) {
    // Nested shapes are referenced through $defs by shape name; projectSchema fills those entries.
    return std::string("#/$defs/") + shape.name;
}

Json schemaOfKey(const KeySpec& spec) {
    Json schema = Json::object();
    switch (spec.kind) {
    case ValueKind::Number:
        schema["type"] = "number";
        break;
    case ValueKind::Integer:
        schema["type"] = "integer";
        // The same 32-bit bounds that the checker's integer test enforces.
        schema["minimum"] = INT32_MIN;
        schema["maximum"] = INT32_MAX;
        break;
    case ValueKind::String:
        schema["type"] = "string";
        break;
    case ValueKind::Boolean:
        schema["type"] = "boolean";
        break;
    case ValueKind::Visible:
        schema["enum"] = Json::array({true, false, "true", "false"});
        break;
    case ValueKind::Vec3:
        schema = {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 3}, {"maxItems", 3}};
        break;
    case ValueKind::Names:
        schema = {{"type", "array"}, {"items", {{"type", "string"}}}};
        break;
    case ValueKind::Objects:
        schema = {{"type", "array"}, {"items", {{"$ref", definitionRef(*spec.shape)}}}};
        break;
    case ValueKind::ObjectMap:
        schema = {{"type", "object"}, {"additionalProperties", {{"$ref", definitionRef(*spec.shape)}}}};
        break;
    case ValueKind::Object:
        schema["$ref"] = definitionRef(*spec.shape);
        break;
    }
    // These come after the kind's own bounds, so a spec's minimum replaces INT32_MIN for an
    // integer key.
    if (spec.exclusiveMinimum) schema["exclusiveMinimum"] = *spec.exclusiveMinimum;
    if (spec.minimum) schema["minimum"] = *spec.minimum;
    if (spec.exclusiveMaximum) schema["exclusiveMaximum"] = *spec.exclusiveMaximum;
    schema["description"] = spec.description;
    // defaultJson is JSON text and is parsed here; Json::parse throws on text that does not parse.
    if (spec.defaultJson) schema["default"] = Json::parse(spec.defaultJson);
    // Known values become the enum, with matching "value: name" descriptions in the same order for
    // editors to show.
    if (!spec.values.empty()) {
        Json values = Json::array();
        Json names = Json::array();
        for (const EnumValue& known : spec.values) {
            values.push_back(known.value);
            names.push_back(std::to_string(known.value) + ": " + known.name);
        }
        schema["enum"] = std::move(values);
        schema["markdownEnumDescriptions"] = std::move(names);
    }
    return schema;
}

} // namespace

const char* severityName(MessageSeverity severity) {
    return severity == MessageSeverity::Error ? "error" : "warning";
}

std::vector<ProjectMessage> validateProject(const Json& projectForm) {
    Validator validator;
    // The root pointer is "", so messages about top-level keys start at "/key".
    if (projectForm.is_object())
        validator.object(projectForm, projectShape(), "");
    else
        validator.messages.push_back(
            {MessageSeverity::Error, "",
             describe(projectForm) + ", expected an object; it would read as an empty production"});
    return validator.messages;
}

std::string writeProjectDocument(const Json& projectForm) {
    // The dump is indented by two spaces and ends with a newline.
    return shortestFloats(projectForm).dump(2) + "\n";
}

Json projectSchema() {
    Json schema = schemaOfShape(projectShape());
    schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    schema["title"] = "Beatline project.json";
    Json definitions = Json::object();
    // The project shape is the root of the schema itself, so every other shape goes under $defs.
    for (const ObjectShape* shape : allShapes())
        if (shape != &projectShape()) definitions[shape->name] = schemaOfShape(*shape);
    schema["$defs"] = std::move(definitions);
    return schema;
}

} // namespace beatline
