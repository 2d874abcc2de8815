#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace beatline {

// The table of the project form: every key the readers look up, at every place, with the
// kind of value they read. The checker, the JSON Schema and the reference follow it; a
// test holds it to what the readers really read.

enum class ValueKind {
    Number,    // a JSON number (integer or not), read as a float32
    Integer,   // a JSON integer that fits 32 bits
    String,    // UTF-8 text
    Boolean,   // true or false
    Visible,   // true or "true" (shown), false or "false" (hidden)
    Vec3,      // an array of three numbers
    Names,     // an array of names of other objects
    Objects,   // an array of objects of one shape
    ObjectMap, // an object whose members, under any name, have one shape
    Object,    // an object of one shape
};

struct ObjectShape;

// The values an enumerated integer key takes, each with its name.
struct EnumValue {
    int32_t value;
    const char* name;
};

struct KeySpec {
    const char* key;
    ValueKind kind;
    const ObjectShape* shape = nullptr; // the elements' or members' shape (Objects, ObjectMap, Object)
    const char* defaultJson = nullptr;  // what an absent key reads as, as JSON; null: nothing to say
    const char* fallback = nullptr;     // what a value of another kind reads as; null: the kind's own
    const char* description = "";
    std::vector<EnumValue> values = {}; // when set, the only values the player knows
    uint32_t eventTypes = 0;            // events only: bit N set = read for type N; 0 = always
    const char* required = nullptr;     // set: why the player cannot do without the key (absent is an error)
    // Numbers only: the range the value must lie in, as the schema states it (the top-level
    // timing keys: the bounds timingFaults holds the beat clock to).
    std::optional<double> exclusiveMinimum = {};
    std::optional<double> minimum = {};
    std::optional<double> exclusiveMaximum = {};
};

struct ObjectShape {
    const char* name; // "event", "track", ...: the schema's definition name
    const char* description;
    std::vector<KeySpec> keys;
};

// The document's top level; every other shape is reached from it.
const ObjectShape& projectShape();

// Every shape, each once, the top level first.
std::vector<const ObjectShape*> allShapes();

} // namespace beatline
