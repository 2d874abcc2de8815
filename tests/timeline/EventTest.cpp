/*
 * Tests how an Event turns into its binary record and its JSON form and back, and how Event and
 * EventGroup fix up their references. Binary checks build the expected bytes by hand with
 * PackageOut and compare them with toBinary, or read records through PackageIn and require every
 * byte to be consumed. JSON checks parse documents through the constructor taking SideFiles and
 * then call resolveNames against a NameIndex, while records resolve through an IdMap. Of types 0
 * to 4, only 1 to 3 carry the tail of fields after the tracks, and JSON reading settles odd kinds
 * of value on defaults rather than failing.
 */
#include "timeline/Event.h"
#include "audio/AudioSample.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "render/Effect.h"
#include "timeline/EventGroup.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Records.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace beatline;

namespace {

// Decodes one Event from a whole record and flags any bytes the constructor leaves unread, so a
// layout with trailing data cannot pass unnoticed.
Event readRecord(const std::vector<uint8_t>& bytes) {
    PackageIn in(bytes);
    Event event(in);
    EXPECT_EQ(in.remaining(), 0u);
    return event;
}

// Only the points are set; mode and repeat keep Track's own defaults.
Track linearTrack(std::vector<ControlPoint> points) {
    Track track;
    track.control_points = std::move(points);
    return track;
}

// Writes the track part of a record by hand: count, then name, mode, repeat, points.
void writeTracks(PackageOut& out, const std::vector<std::pair<std::string, Track>>& tracks) {
    // Tracks are written in the order given, so callers must pass them in name order to match
    // toBinary, which emits its map sorted by name.
    out.writeU64(tracks.size());
    for (const auto& [name, track] : tracks) {
        out.writeString(name);
        out.writeI32(track.mode);
        out.writeBool(track.repeat);
        out.writeU64(track.control_points.size());
        for (const ControlPoint& point : track.control_points) {
            // Every point is stored whole, its text included even when empty; the reader decides
            // which of value and text counts.
            out.writeF32(point.beat);
            out.writeF32(point.value);
            out.writeString(point.text);
        }
    }
}

// The same event goes through toBinary once per type from 0 to 4 and is compared with a hand-built
// record, pinning each type's layout byte for byte.
TEST(Event, RecordLayoutOfEachType) {
    EventGroup group;
    group.name = "chorus";
    Event event;
    event.name = "intro";
    event.start_beat = 4.0f;
    event.end_beat = 8.0f;
    event.visible = false;
    Track smooth = linearTrack({{0.0f, 1.0f, ""}, {2.0f, 3.0f, ""}});
    smooth.mode = kModeSmooth;
    smooth.repeat = true;
    const Track title = linearTrack({{1.0f, 0.0f, "<BEAT>"}});
    event.tracks["zoom"] = smooth;
    event.tracks["title"] = title; // written first: tracks go in name order
    event.group = &group;

    for (int32_t type : {0, 1, 2, 3, 4}) {
        event.type = type;
        PackageOut out;
        // The group is the package's only registered object and gets id 1, which a group event
        // writes as its reference; effect and sample events, with nothing set to refer to, write
        // 0.
        out.assignId(&group);
        event.toBinary(out);

        PackageOut expected;
        expected.writeU8(uint8_t(type));
        writeTracks(expected, {{"title", title}, {"zoom", smooth}});
        // Only types 1 to 3 get a tail after the tracks, in the order visibility, reference id,
        // start beat, end beat, name.
        if (type >= 1 && type <= 3) {
            expected.writeBool(false);
            expected.writeU64(type == kGroupEvent ? 1 : 0);
            expected.writeF32(4.0f);
            if (type != kSampleEvent) expected.writeF32(8.0f); // a sample event's end is not stored
            expected.writeString("intro");
        }
        EXPECT_EQ(out.bytes, expected.bytes) << "type " << type;
    }
}

// Each type is written with test::recordOf and read back; the tracks survive for every type, the
// tail's fields only for types 1 to 3.
TEST(Event, RecordsReadBackPerType) {
    for (int32_t type : {0, 1, 2, 3, 4}) {
        Event event;
        event.type = type;
        event.name = "kick";
        event.start_beat = 16.0f;
        event.end_beat = 20.0f;
        event.visible = false;
        event.tracks["amount"] = linearTrack({{0.0f, 0.5f, ""}, {1.0f, 1.0f, ""}});
        const Event read = readRecord(test::recordOf(event));

        EXPECT_EQ(read.type, type);
        ASSERT_EQ(read.tracks.size(), 1u);
        EXPECT_EQ(read.tracks.at("amount").control_points[1].value, 1.0f);
        if (type >= 1 && type <= 3) {
            EXPECT_EQ(read.name, "kick");
            EXPECT_FALSE(read.visible);
            EXPECT_EQ(read.start_beat, 16.0f);
            // A sample event has no stored end, so reading gives start plus one beat: start 16
            // reads back with end 17, and the written end of 20 is lost.
            EXPECT_EQ(read.end_beat, type == kSampleEvent ? 17.0f : 20.0f);
        } else {
            // Other types have no tail: nothing but the type and the tracks survives.
            EXPECT_EQ(read.name, "");
            // These are the values of a fresh Event: visible true, start 0, empty name.
            EXPECT_TRUE(read.visible);
            EXPECT_EQ(read.start_beat, 0.0f);
        }
    }
}

TEST(Event, ReadingRulesForTextPointsAndRepeatedNames) {
    Track first = linearTrack({{0.0f, 1.0f, ""}});
    Track second = linearTrack({{0.0f, 7.5f, "hello"}, {2.0f, 2.0f, ""}});
    second.mode = kModeLastValue;
    second.repeat = true;
    PackageOut out;
    out.writeU8(0);
    writeTracks(out, {{"text", first}, {"text", second}});

    // Both tracks are named text; the later one replaces the earlier whole, mode, repeat and
    // points included, leaving a single map entry.
    const Event read = readRecord(out.bytes);
    ASSERT_EQ(read.tracks.size(), 1u);
    const Track& track = read.tracks.at("text");
    EXPECT_EQ(track.mode, kModeLastValue);
    EXPECT_TRUE(track.repeat);
    ASSERT_EQ(track.control_points.size(), 2u);
    EXPECT_EQ(track.control_points[0].text, "hello");
    EXPECT_EQ(track.control_points[0].value, 0.0f); // a text point's stored value is ignored
    EXPECT_EQ(track.control_points[1].value, 2.0f);
}

TEST(Event, DamagedRecordsThrow) {
    Event event;
    event.type = kEffectEvent;
    event.name = "flash";
    event.tracks["a"] = linearTrack({{0.0f, 1.0f, "x"}});
    const std::vector<uint8_t> bytes = test::recordOf(event);
    // The lambda only constructs and drops an Event, so any throw comes from reading.
    test::expectEveryTruncationFails(bytes, [](PackageIn& in) { Event{in}; });

    // Counts that cannot fit in the package are refused before anything is allocated.
    PackageOut manyTracks;
    // A track count of UINT64_MAX straight after the type byte.
    manyTracks.writeU8(0);
    manyTracks.writeU64(UINT64_MAX);
    PackageOut manyPoints;
    manyPoints.writeU8(0);
    // One well-formed track header named a, then a point count of 2 to the 60th, far beyond the
    // bytes left.
    manyPoints.writeU64(1);
    manyPoints.writeString("a");
    manyPoints.writeI32(1);
    manyPoints.writeBool(false);
    manyPoints.writeU64(uint64_t(1) << 60);
    for (const PackageOut* damaged : {&manyTracks, &manyPoints}) {
        PackageIn in(damaged->bytes);
        EXPECT_THROW(Event{in}, ContentError);
    }
}

// Every form has type and name. Types 1 to 3 add visible as a string, their reference by name,
// which is empty when unset, the beats and the tracks. A sample has a single beat in place of
// start and end, and type 4 has only type and name.
TEST(Event, JsonFormPerType) {
    EventGroup group;
    group.name = "verse";
    Event event;
    event.name = "e";
    event.start_beat = 2.0f;
    event.end_beat = 6.0f;
    event.group = &group;
    Track track = linearTrack({{0.0f, 0.25f, ""}, {1.5f, 0.0f, "hi"}});
    track.repeat = true;
    event.tracks["t"] = track;
    // A point with text lists beat and text but no value, other points beat and value; the track's
    // default mode appears as 1.
    const Json tracks = Json::parse(R"({"t": {"mode": 1, "repeat": true, "control_points":
        [{"beat": 0.0, "value": 0.25}, {"beat": 1.5, "text": "hi"}]}})");

    event.type = kEffectEvent;
    EXPECT_EQ(event.toJson(nullptr), Json({{"type", 1},
                                           {"name", "e"},
                                           {"visible", "true"},
                                           {"effect", ""},
                                           {"start_beat", 2.0},
                                           {"end_beat", 6.0},
                                           {"control_points", tracks}}));
    event.type = kSampleEvent;
    event.visible = false;
    EXPECT_EQ(event.toJson(nullptr), Json({{"type", 2},
                                           {"name", "e"},
                                           {"visible", "false"},
                                           {"audio_sample", ""},
                                           {"beat", 2.0},
                                           {"control_points", tracks}}));
    event.type = kGroupEvent;
    EXPECT_EQ(event.toJson(nullptr), Json({{"type", 3},
                                           {"name", "e"},
                                           {"visible", "false"},
                                           {"group", "verse"},
                                           {"start_beat", 2.0},
                                           {"end_beat", 6.0},
                                           {"control_points", tracks}}));
    event.type = 4;
    EXPECT_EQ(event.toJson(nullptr), Json({{"type", 4}, {"name", "e"}}));

    // The round trip reads the JSON back, resolves the group name, and requires both the JSON and
    // the binary record to equal the original's; for the effect and sample the empty reference
    // name resolves to nothing, as the original had.
    NameIndex groups;
    groups.add("verse", &group);
    for (int32_t type : {1, 2, 3}) {
        event.type = type;
        const Json value = event.toJson(nullptr);
        Event read(value, SideFiles::none());
        read.resolveNames(value, groups);
        EXPECT_EQ(read.toJson(nullptr), event.toJson(nullptr)) << "type " << type;
        EXPECT_EQ(test::recordOf(read), test::recordOf(event)) << "type " << type;
    }
}

TEST(Event, JsonKindsAreLenient) {
    struct Case {
        const char* json;
        int32_t type;
        bool visible;
        float start, end;
    };
    // Read off the cases: an absent type gives 1, while a string, a fraction or a number past 32
    // bits gives 0. Visible is true only when absent, true or "true", so 1 and "True" both give
    // false. Types other than sample take start_beat and end_beat, defaulting to 0.
    const Case cases[] = {
        {R"({})", 1, true, 0, 0},
        {R"({"type": "2", "visible": "true"})", 0, true, 0, 0},
        {R"({"type": 2.0, "visible": true})", 2, true, 0, 1},
        {R"({"type": 2.5, "visible": true})", 0, true, 0, 0},
        {R"({"type": 1, "visible": false})", 1, false, 0, 0},
        {R"({"type": 1, "visible": 1})", 1, false, 0, 0},
        {R"({"type": 3, "visible": "false", "start_beat": 1.5, "end_beat": 4})", 3, false, 1.5f, 4},
        {R"({"type": 2, "beat": 7.0, "start_beat": 1.0, "end_beat": 2.0})", 2, true, 7, 8},
        {R"({"type": 1, "visible": "True", "start_beat": 1.0, "end_beat": 3.0})", 1, false, 1, 3},
        // A type too large for the field does nothing rather than wrapping round to 1.
        {R"({"type": 4294967297})", 0, true, 0, 0},
        {R"({"type": 18446744073709551615})", 0, true, 0, 0},
    };
    // A sample event takes its start from beat and its end one beat later, ignoring start_beat and
    // end_beat: beat 7 gives 7 to 8, and no beat gives 0 to 1.
    for (const Case& c : cases) {
        const Event event(Json::parse(c.json), SideFiles::none());
        EXPECT_EQ(event.type, c.type) << c.json;
        EXPECT_EQ(event.visible, c.visible) << c.json;
        EXPECT_EQ(event.start_beat, c.start) << c.json;
        EXPECT_EQ(event.end_beat, c.end) << c.json;
    }
}

// Malformed parts of control_points do not fail the read. A point that is not an object becomes
// beat 0, value 0, and an integer beat is accepted. A point with text has its value dropped, and a
// text that is not a string is left empty.
TEST(Event, JsonTracksAreLenient) {
    const Event event(Json::parse(R"({"control_points": {
        "plain": {"control_points": [{"beat": 1.0, "value": 2.0}, 5, {"beat": 3, "value": 4.0},
                                     {"beat": 2.0, "text": "hey", "value": 9.0}, {"text": 1}]},
        "odd": {"mode": 4294967297, "repeat": "true", "control_points": {"beat": 1.0}},
        "bare": 7}})"),
                      SideFiles::none());
    ASSERT_EQ(event.tracks.size(), 3u);
    const Track& plain = event.tracks.at("plain");
    EXPECT_EQ(plain.mode, kModeLastValue); // absent mode, unlike a track made by a lookup
    EXPECT_FALSE(plain.repeat);
    ASSERT_EQ(plain.control_points.size(), 5u);
    const std::vector<std::tuple<float, float, std::string>> expected = {
        {1, 2, ""}, {0, 0, ""}, {3, 4, ""}, {2, 0, "hey"}, {0, 0, ""}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const ControlPoint& point = plain.control_points[i];
        EXPECT_EQ(std::tie(point.beat, point.value, point.text), expected[i]) << "point " << i;
    }
    // A mode past 32 bits, repeat as a string and control_points as an object each fall back
    // rather than fail, leaving no points.
    const Track& odd = event.tracks.at("odd");
    EXPECT_NE(odd.mode, kModeLinear); // an out-of-range mode is no mode, never a wrapped valid one
    EXPECT_FALSE(odd.repeat);
    EXPECT_TRUE(odd.control_points.empty());
    // A track given as a bare number still gets an entry, with the same defaults as an object
    // lacking every key.
    EXPECT_EQ(event.tracks.at("bare").mode, kModeLastValue);
    EXPECT_TRUE(event.tracks.at("bare").control_points.empty());
}

// Each case runs both fix-ups in turn, resolveReferences on the id and then resolveNames on the
// JSON, and checks that each one alone gives the expected pointer.
TEST(Event, ResolveReferencesAndNames) {
    Effect effect("glow", nullptr, nullptr, nullptr, false, false);
    AudioSample sample;
    sample.name = "kick";
    EventGroup group;
    group.name = "verse";
    IdMap ids;
    ids.add(4, &effect);
    ids.add(5, &sample);
    ids.add(6, &group);
    NameIndex names;
    names.add("glow", &effect);
    // An entry under the empty name, so the empty-name case shows resolveNames refuses it rather
    // than simply finding nothing.
    names.add("", &effect);
    names.add("kick", &sample);
    names.add("verse", &group);

    struct Case {
        int32_t type;
        uint64_t id;
        const char* json;
        const void* expected;
    };
    const Case cases[] = {
        {kEffectEvent, 4, R"({"effect": "glow"})", &effect},
        {kSampleEvent, 5, R"({"audio_sample": "kick"})", &sample},
        {kGroupEvent, 6, R"({"group": "verse"})", &group},
        // An id of another class, an unknown id or name, an empty name, the wrong key.
        {kEffectEvent, 5, R"({"effect": "kick"})", nullptr},
        {kSampleEvent, 7, R"({"audio_sample": "snare"})", nullptr},
        {kEffectEvent, 0, R"({"effect": ""})", nullptr},
        {kGroupEvent, 0, R"({"effect": "verse"})", nullptr},
    };
    for (const Case& c : cases) {
        Event event;
        event.type = c.type;
        event.name = "e";
        event.reference_id = c.id;
        // Reads the one pointer field that matches the event's type.
        auto reference = [&]() -> const void* {
            return c.type == kEffectEvent   ? static_cast<const void*>(event.effect)
                   : c.type == kSampleEvent ? static_cast<const void*>(event.sample)
                                            : static_cast<const void*>(event.group);
        };
        const test::LogCapture log;
        event.resolveReferences(ids);
        // Taken between the two fix-ups so the id result is checked on its own.
        const void* byId = reference();
        event.resolveNames(Json::parse(c.json), names);
        const std::vector<test::LogRecord> records = log.records();
        EXPECT_EQ(byId, c.expected) << c.json;
        EXPECT_EQ(reference(), c.expected) << c.json;
        // Each fix-up that leaves the reference empty says so in one warning naming the event.
        EXPECT_EQ(records.size(), c.expected ? 0u : 2u) << c.json << testing::PrintToString(records);
        for (const test::LogRecord& record : records) {
            EXPECT_EQ(record.level, LogLevel::Warning) << record;
            EXPECT_EQ(record.subsystem, "timeline") << record;
            EXPECT_TRUE(record.text.starts_with("Event \"e\": no ")) << record;
            EXPECT_TRUE(record.text.ends_with("; it does nothing")) << record;
        }
    }
}

TEST(EventGroup, FormsAndFixUps) {
    Event a, b;
    a.name = "a";
    b.name = "b";
    EventGroup group;
    group.name = "pair";
    group.events = {&b, nullptr, &a};

    // Members go to the record as ids in member order, with a null member written as 0; a gets id
    // 1 and b id 2, so the list b, null, a becomes 2, 0, 1.
    PackageOut out;
    out.assignId(&a);
    out.assignId(&b);
    group.toBinary(out);
    PackageOut expected;
    expected.writeString("pair");
    expected.writeU64(3);
    for (uint64_t id : {2, 0, 1})
        expected.writeU64(id);
    EXPECT_EQ(out.bytes, expected.bytes);

    PackageIn in(out.bytes);
    EventGroup read(in);
    IdMap ids;
    ids.add(1, &a);
    ids.add(2, &b);
    read.resolveReferences(ids);
    EXPECT_EQ(read.name, "pair");
    EXPECT_EQ(read.events, (std::vector<Event*>{&b, nullptr, &a}));

    // The JSON form lists member names in order, with the empty name standing for a null member.
    const Json value = group.toJson(nullptr);
    EXPECT_EQ(value, Json::parse(R"({"name": "pair", "events": ["b", "", "a"]})"));
    NameIndex names;
    names.add("a", &a);
    names.add("b", &b);
    names.add("", &a); // an empty name refers to nothing, whoever bears it
    EventGroup fromJson(value, SideFiles::none());
    fromJson.resolveNames(value, names);
    EXPECT_EQ(fromJson.events, (std::vector<Event*>{&b, nullptr, &a}));

    // A name that is not a string becomes empty, and events that are not an array give no members.
    EventGroup lenient(Json::parse(R"({"name": 3, "events": "a"})"), SideFiles::none());
    lenient.resolveNames(Json::parse(R"({"events": "a"})"), names);
    EXPECT_EQ(lenient.name, "");
    EXPECT_TRUE(lenient.events.empty());
}

} // namespace
