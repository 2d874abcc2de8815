/*
 * Tests the project.json checker, reader, writer and key table against one another. Case tables
 * parse hand-written documents, pass them to validateProject and compare the joined message text.
 * A Demo built from a document shows what the reader actually takes, and writeProjectDocument's
 * float output is compared byte for byte and then parsed back. The last test ties the key table to
 * the readers: placeShapes maps each object's dumped text to its shape, and a read observer
 * installed while a Demo loads checks every key looked up against that map. The (shape, key) pairs
 * it collects must then cover every table key except the editor-only ones.
 */
#include "production/ProjectFormat.h"

#include "content/Json.h"
#include "content/Log.h"
#include "content/SideFiles.h"
#include "content/WholeFile.h"
#include "production/Demo.h"
#include "production/ProjectKeys.h"
#include "production/ProjectText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

using namespace beatline;

namespace {

// Joins every message validateProject returns, one per line as "severity pointer: text", so a case
// can compare its whole output with one string; a document with no mistakes gives the empty
// string.
std::string messagesOf(const Json& document) {
    std::string text;
    for (const ProjectMessage& message : validateProject(document))
        text +=
            std::string(severityName(message.severity)) + " " + message.pointer + ": " + message.text + "\n";
    return text;
}

// `document` with a tempo and an end beat when it has none, so only its own mistake shows.
Json timed(Json document) {
    // A non-object passes through untouched, so the root type error is the only message, as the
    // "[]" case expects.
    if (!document.is_object()) return document;
    // Existing values are kept as written: {"bpm": "120"} keeps its string, so the type error
    // shows instead of a missing-key error.
    if (!document.contains("bpm")) document["bpm"] = 120.0;
    if (!document.contains("end_beat")) document["end_beat"] = 16.0;
    return document;
}

// One mistake a hand-written project.json makes, and the one message about it.
TEST(ProjectFormat, EachMistakeGetsOneMessageAtItsPointer) {
    struct Case {
        const char* document;
        const char* expected;
    };
    // The first three cases expect no message: a valid event, "$schema" and editor markers are all
    // accepted. Pointers follow JSON Pointer escaping, so the key "a/b" appears as "a~1b", and the
    // root's pointer is empty, hence "error : ..." for the "[]" case.
    const Case cases[] = {
        {R"({"bpm": 120.0, "end_beat": 64, "events": [{"type": 1, "visible": true, "start_beat": 0}]})", ""},
        {R"({"$schema": "docs/project.schema.json"})", ""},
        {R"({"editor": {"markers": [{"beat": 16, "name": "drop"}, {"beat": 32.5, "name": "chorus"}]}})", ""},
        {R"({"events": [{}, {}, {}, {"start_beat": "4"}]})",
         "error /events/3/start_beat: a string (\"4\"), expected a number; it would read as 0\n"},
        {R"({"bpm": "120"})", "error /bpm: a string (\"120\"), expected a number; it would read as 0\n"},
        {R"({"events": [{"end_beta": 4.0}]})",
         "warning /events/0/end_beta: unknown key; did you mean \"end_beat\"?\n"},
        {R"({"events": [{"effetc": "x"}]})",
         "warning /events/0/effetc: unknown key; did you mean \"effect\"?\n"},
        {R"({"soundtrack": "x"})", "warning /soundtrack: unknown key; the player ignores it\n"},
        {R"({"events": [{"type": 5}]})", "error /events/0/type: 5 is not a known type; the known values are "
                                         "1 (effect), 2 (sample) and 3 (group)\n"},
        {R"({"events": [{"control_points": {"fade": {"mode": 7}}}]})",
         "error /events/0/control_points/fade/mode: 7 is not a known mode; the known values are 0 (Last "
         "value), "
         "1 (Linear) and 2 (Smooth)\n"},
        {R"({"events": [{"type": "1"}]})", "error /events/0/type: a string (\"1\"), expected an integer; it "
                                           "would read as 0, a type that does nothing\n"},
        {R"({"events": [{"visible": "yes"}]})", "error /events/0/visible: a string (\"yes\"), expected true, "
                                                "false, \"true\" or \"false\"; it would read "
                                                "as hidden\n"},
        {R"({"font_textures": [{"width": 512.5}]})",
         "error /font_textures/0/width: a decimal number (512.5), expected an integer; it would read as 0\n"},
        {R"({"effects": [{"feedback": "true"}]})",
         "error /effects/0/feedback: a string (\"true\"), expected true or false; it would read as false\n"},
        {R"({"effects": [{"textures": ["a", 3]}]})",
         "error /effects/0/textures/1: an integer (3), expected a name; it names nothing\n"},
        {R"({"scenes": [{"camera": {"up": [0.0, 1.0]}}]})",
         "error /scenes/0/camera/up: an array of 2 values, expected three numbers; a missing value reads as "
         "0, "
         "extra ones are ignored\n"},
        {R"({"events": [{"type": 1, "beat": 4.0}]})", "warning /events/0/beat: read only for events of type "
                                                      "2; this event is of type 1, so it is ignored\n"},
        {R"({"events": [{"control_points": {"a/b": {"control_points": [{"beat": 0.0, "valeu": 1.0}]}}}]})",
         "warning /events/0/control_points/a~1b/control_points/0/valeu: unknown key; did you mean "
         "\"value\"?\n"},
        {R"({"shaders": 3})",
         "error /shaders: an integer (3), expected an array of objects; it would read as no programs\n"},
        {R"({"events": [7]})",
         "error /events/0: an integer (7), expected an object; it would read as an empty event\n"},
        {R"([])", "error : an array, expected an object; it would read as an empty production\n"},
    };
    // Each case goes through timed first so a missing tempo or end beat adds nothing; the document
    // text is streamed on failure to tell which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(messagesOf(timed(Json::parse(c.document))), c.expected) << c.document;
}

// The tempo and end beat are required, and the three timing values must let the beat
// clock run from the start to the end; a decimal without a fraction is an integer;
// control points come in beat order.
TEST(ProjectFormat, ClockValuesRequiredIntegersAndPointOrder) {
    struct Case {
        const char* document;
        const char* expected;
    };
    // For {}, the end beat's message comes before the tempo's. Numbers such as 1.0 and -1.0 pass
    // where an integer is expected. In the order case (beats 0, 8, 8, 4, 6) the repeated 8 is
    // allowed, while points 3 and 4 are each reported against the largest beat before them, 8.
    const Case cases[] = {
        {R"({})",
         "error /end_beat: missing; required: the player stops after it (absent, it reads as 0 and the "
         "production ends at once)\n"
         "error /bpm: missing; required: the beat clock runs at it (absent, it reads as 0 and the clock "
         "never moves)\n"},
        {R"({"bmp": 120.0, "end_beat": 16.0})", "warning /bmp: unknown key; did you mean \"bpm\"?\n"
                                                "error /bpm: missing; required: the beat clock runs at it "
                                                "(absent, it reads as 0 and the clock never "
                                                "moves)\n"},
        {R"({"bpm": 0, "end_beat": 16.0})", "error /bpm: the tempo is 0 bpm: the beat clock needs a positive "
                                            "number of beats per minute, or it never moves\n"},
        {R"({"bpm": -120.0, "end_beat": 16.0})", "error /bpm: the tempo is -120 bpm: the beat clock needs a "
                                                 "positive number of beats per minute, or it never moves\n"},
        {R"({"bpm": 1e-30, "end_beat": 16.0})", "error /bpm: the tempo is 1e-30 bpm: too slow for the beat "
                                                "clock to reach the end beat 16 before its "
                                                "count of milliseconds runs out\n"},
        {R"({"bpm": 120.0, "end_beat": -4.0})",
         "error /end_beat: the end beat is -4: it must be 0 or more (10000 or more plays without end)\n"},
        {R"({"bpm": 120.0, "end_beat": 20000.0, "beat_offset": -4.0})", ""},
        {R"({"bpm": 120.0, "end_beat": 16.0, "beat_offset": -20000})",
         "error /beat_offset: the beat offset is -20000: it must lie between -10000 and 10000 beats, or the "
         "clock starts where it never reaches the end\n"},
        {R"({"bpm": "fast", "end_beat": 16.0})",
         "error /bpm: a string (\"fast\"), expected a number; it would read as 0\n"},
        {R"({"bpm": 120.0, "end_beat": 16.0, "font_textures": [{"width": 1024.0, "chars_per_beat": -1.0}],
             "events": [{"type": 1.0, "control_points": {"a": {"mode": 1.0}}}]})",
         ""},
        {R"({"bpm": 120.0, "end_beat": 16.0, "events": [{"control_points": {"a": {"control_points":
             [{"beat": 0.0}, {"beat": 8.0}, {"beat": 8.0}, {"beat": 4.0}, {"beat": 6.0}]}}}]})",
         "error /events/0/control_points/a/control_points/3/beat: beat 4 comes after a point at beat 8: "
         "points "
         "must be in ascending beat order (this one takes effect only once beat 8 is past)\n"
         "error /events/0/control_points/a/control_points/4/beat: beat 6 comes after a point at beat 8: "
         "points "
         "must be in ascending beat order (this one takes effect only once beat 8 is past)\n"},
    };
    // No timed here: these cases are about the tempo and end beat themselves.
    for (const Case& c : cases)
        EXPECT_EQ(messagesOf(Json::parse(c.document)), c.expected) << c.document;
}

// What the checker calls fine, the reader reads as written.
TEST(ProjectFormat, IntegersAndBooleansReadAsWritten) {
    // The sink drops every log line, so the reader's warnings about the odd values stay out of the
    // test output.
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    const Demo demo(Json::parse(R"({"bpm": 120, "end_beat": 64, "beat_offset": -1, "music": "",
        "events": [{"type": 1, "start_beat": 4, "end_beat": 8, "visible": false},
                   {"type": 1.0, "visible": true, "control_points": {"a": {"mode": 2.0}}}, {"type": 1}],
        "font_textures": [{"width": 1024.0, "height": 512, "chars_per_beat": -1.0},
                          {"width": 1024.5, "height": 3e9}]})"),
                    SideFiles::none(), LoadingProgress());
    EXPECT_EQ(demo.bpm, 120.0f);
    EXPECT_EQ(demo.end_beat, 64.0f);
    EXPECT_EQ(demo.beat_offset, -1.0f);
    EXPECT_EQ(demo.events[0]->start_beat, 4.0f);
    EXPECT_EQ(demo.events[0]->end_beat, 8.0f);
    EXPECT_FALSE(demo.events[0]->visible);
    EXPECT_TRUE(demo.events[1]->visible);
    // The third event has no "visible" key and reads as visible.
    EXPECT_TRUE(demo.events[2]->visible);
    // "type": 1.0 and "mode": 2.0 read as the integers 1 and 2.
    EXPECT_EQ(demo.events[1]->type, 1);
    EXPECT_EQ(demo.events[1]->findTrack("a")->mode, 2);
    // 1024.0 reads as the integer 1024, and -1.0 as -1.
    EXPECT_EQ(demo.font_textures[0]->width, 1024);
    EXPECT_EQ(demo.font_textures[0]->chars_per_beat, -1);
    // A fraction, or a value past 32 bits, reads as the checker says.
    EXPECT_EQ(demo.font_textures[1]->width, 0);
}

TEST(ProjectFormat, WritesFloat32ValuesInTheirShortestForm) {
    // Float values are float32 widened to double, so 0.3f is stored as 0.30000001192...; the
    // writer gives the shortest text that reads back as the same float. The keys come out sorted
    // although built as b before a; -0.0 keeps its sign; whole floats keep ".0" while the integer
    // 7 stays "7"; and the float nearest 2.5e-45 is written 3e-45.
    const Json document = {{"b", double(0.3f)},
                           {"a", double(1e-7f)},
                           {"c", -0.0},
                           {"d", double(130.0f)},
                           {"e", 0.1},
                           {"f", 7},
                           {"g", {double(2.5e-45f)}},
                           {"h", double(3.4028235e38f)}};
    EXPECT_EQ(writeProjectDocument(document), "{\n"
                                              "  \"a\": 1e-07,\n"
                                              "  \"b\": 0.3,\n"
                                              "  \"c\": -0.0,\n"
                                              "  \"d\": 130.0,\n"
                                              "  \"e\": 0.1,\n"
                                              "  \"f\": 7,\n"
                                              "  \"g\": [\n"
                                              "    3e-45\n"
                                              "  ],\n"
                                              "  \"h\": 3.4028235e+38\n"
                                              "}\n");
    // Each reads back as the same float32.
    const Json read = Json::parse(writeProjectDocument(document));
    // Only the float keys are read back: "e" is a double, "f" an integer and "g" an array.
    for (const char* key : {"a", "b", "c", "d", "h"})
        EXPECT_EQ(float(read[key].get<double>()), float(document[key].get<double>())) << key;
    // -0.0 and 0.0 compare equal, so the float check above cannot see the sign; signbit does.
    EXPECT_TRUE(std::signbit(read["c"].get<double>()));
}

std::filesystem::path sourceFile(const std::string& relative) {
    // Paths are joined to BEATLINE_SOURCE_DIR so the test finds committed files wherever it runs
    // from.
    return std::filesystem::path(BEATLINE_SOURCE_DIR) / relative;
}

TEST(ProjectFormat, CommittedSchemaIsTheGeneratedOne) {
    // On a mismatch, the failure message prints the command that regenerates the committed file.
    EXPECT_EQ(readJsonFile(sourceFile("docs/project.schema.json")), projectSchema())
        << "run: build/beatline schema > docs/project.schema.json";
}

// Where each object of a document sits in the table: its shape, by the object's text.
void placeShapes(const Json& value, const ObjectShape& shape,
                 std::multimap<std::string, const ObjectShape*>& places) {
    // Only objects have a shape; scalars, arrays and nulls are skipped, which also lets the
    // recursion below pass any member through unchecked.
    if (!value.is_object()) return;
    // Keyed by the object's dumped text, because the observer below sees only the object; a
    // multimap, because identical objects, or one text under two shapes, can occur more than once.
    places.emplace(value.dump(), &shape);
    for (const KeySpec& spec : shape.keys) {
        const Json& member = jsonMember(value, spec.key);
        // Keys without a shape hold plain values and have no objects to place.
        if (!spec.shape) continue;
        if (spec.kind == ValueKind::Object) placeShapes(member, *spec.shape, places);
        // Arrays of objects and name-to-object maps place each element under the key's shape; a
        // member of another JSON type is passed over.
        if (spec.kind == ValueKind::Objects && member.is_array())
            for (const Json& element : member)
                placeShapes(element, *spec.shape, places);
        if (spec.kind == ValueKind::ObjectMap && member.is_object())
            for (const auto& [name, element] : member.items())
                placeShapes(element, *spec.shape, places);
    }
}

// Says whether an accessor of the given read kind may look up a key of the given table kind.
// Presence and Member checks fit every kind, and a String read also fits Visible keys, since
// "visible" accepts "true" and "false" strings. The final return covers values outside the listed
// enumerators.
bool readKindFits(ValueKind kind, JsonRead read) {
    switch (read) {
    case JsonRead::Presence:
    case JsonRead::Member:
        return true;
    case JsonRead::String:
        return kind == ValueKind::String || kind == ValueKind::Visible;
    case JsonRead::Float:
        return kind == ValueKind::Number;
    case JsonRead::Int:
        return kind == ValueKind::Integer;
    case JsonRead::Bool:
        return kind == ValueKind::Boolean;
    }
    return false;
}

// Reads the project in `dir` watching every key the readers look up: each must be in
// the table, with a kind the accessor reads; returns the (shape, key) pairs seen.
std::set<std::pair<std::string, std::string>> keysRead(const std::filesystem::path& dir) {
    // The same converted document is placed here and given to the Demo below, so the texts the
    // observer dumps match the keys in places.
    const Json document = packageTextsOf(readJsonFile(dir / "project.json"));
    std::multimap<std::string, const ObjectShape*> places;
    placeShapes(document, projectShape(), places);
    std::set<std::pair<std::string, std::string>> seen;
    {
        // The sink and the observer live only inside this block and are removed before the pairs
        // are returned.
        const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
        const ScopedJsonReadObserver watch([&](const Json& object, const char* key, JsonRead read) {
            // An object whose text was never placed yields an empty range, so every key read from
            // it fails the expectation below.
            const auto [first, last] = places.equal_range(object.dump());
            bool known = false;
            for (auto it = first; it != last; ++it)
                for (const KeySpec& spec : it->second->keys)
                    if (std::string_view(spec.key) == key && readKindFits(spec.kind, read)) {
                        known = true;
                        seen.emplace(it->second->name, key);
                    }
            EXPECT_TRUE(known) << "the reader reads \"" << key << "\" (as kind " << int(read) << ") in "
                               << object.dump().substr(0, 200);
        });
        // Constructing the Demo performs every read; SideFiles(dir) lets it reach the files beside
        // project.json.
        const Demo demo(document, SideFiles(dir), LoadingProgress());
    }
    return seen;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    // Parent directories are created first, so a path several levels deep can be written to a
    // fresh temporary directory.
    std::filesystem::create_directories(path.parent_path());
    writeWholeFile(path.string(), text.data(), text.size());
}

// The readers read every key of the table, and nothing else: the example production
// covers most; this project covers the keys that only other cases read.
TEST(ProjectFormat, TableHoldsExactlyWhatTheReadersRead) {
    // The example production covers most keys; the pairs from the hand-written project below are
    // added to its set.
    std::set<std::pair<std::string, std::string>> seen = keysRead(sourceFile("examples/showcase"));
    const test::TempDir temp;
    const std::filesystem::path dir = temp.path();
    // Type 2 and type 3 events, an event group, a scene naming another as its camera scene, a root
    // node with a model, and each resource list with its buffer keys give reads the example
    // production does not reach.
    writeText(dir / "project.json", R"({
        "music": "", "bpm": 120.0, "end_beat": 8.0, "beat_offset": 0.0,
        "shaders": [{"vertex_shader_filename": "a.vert", "fragment_shader_filename": "a.frag",
                     "vertex_shader_source": "", "fragment_shader_source": "", "uniform_defs": []}],
        "textures": [{"name": "t.png", "image_buffer": ""}],
        "audio_samples": [{"name": "s.wav", "audio_buffer": ""}],
        "fonts": [{"name": "f", "filename": "f.ttf", "ptsize": 10, "font_buffer": ""}],
        "datas": [{"name": "d", "data_buffer": ""}],
        "models": [{"filename": "m.glb", "buffer": ""}],
        "scenes": [{"name": "a"}, {"name": "b", "camera_scene": "a", "root_node": {"name": "n", "model": "m.glb"}}],
        "event_groups": [{"name": "g", "events": ["s"]}],
        "events": [{"type": 2, "name": "s", "audio_sample": "s.wav", "beat": 1.0},
                   {"type": 3, "name": "r", "group": "g", "start_beat": 0.0, "end_beat": 1.0}]})");
    for (const auto& key : keysRead(dir))
        seen.insert(key);
    // Every key of every shape must have been seen under that shape's name, apart from the
    // editor-only keys and shapes skipped below.
    for (const ObjectShape* shape : allShapes())
        for (const KeySpec& spec : shape->keys) {
            // For editors only: the player reads none of these.
            if (std::string_view(spec.key) == "$schema" || std::string_view(spec.key) == "editor" ||
                std::string_view(shape->name) == "editor" || std::string_view(shape->name) == "marker")
                continue;
            EXPECT_TRUE(seen.contains({shape->name, spec.key}))
                << shape->name << " \"" << spec.key << "\" is in the table but no reader read it";
        }
}

} // namespace
