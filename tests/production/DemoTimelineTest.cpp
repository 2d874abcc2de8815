/*
 * Builds a small timeline of events, event groups, an effect and an audio sample, then checks that
 * reading it from the package and from project JSON rebuilds every pointer between them. The two
 * forms resolve references differently: the package by id, the JSON by name. Two group events with
 * the same name make that difference visible. addEvent and addGroup return pointers to objects the
 * Demo already owns, so timelineDemo can connect them after storing them.
 */
#include "content/Json.h"
#include "production/Demo.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

Event* addEvent(Demo& demo, int32_t type, const std::string& name, float start, float end) {
    auto event = std::make_unique<Event>();
    event->type = type;
    event->name = name;
    event->start_beat = start;
    event->end_beat = end;
    demo.events.push_back(std::move(event));
    // The pointer stays valid when events grows, because the vector moves the unique_ptrs and not
    // the objects they own.
    return demo.events.back().get();
}

EventGroup* addGroup(Demo& demo, const std::string& name, std::vector<Event*> members) {
    auto group = std::make_unique<EventGroup>();
    group->name = name;
    group->events = std::move(members);
    demo.event_groups.push_back(std::move(group));
    return demo.event_groups.back().get();
}

// Two group events that share a name and replay different groups, one group holding
// the other group event, and an event of a type that does nothing.
Demo timelineDemo() {
    Demo demo;
    Event* flash = addEvent(demo, kEffectEvent, "flash", 8, 12);
    Event* kick = addEvent(demo, kSampleEvent, "kick", 10, 11);
    Event* first = addEvent(demo, kGroupEvent, "replay", 100, 110);
    Event* second = addEvent(demo, kGroupEvent, "replay", 200, 210);
    // An event of type 0 with an empty name, the kind that does nothing.
    addEvent(demo, 0, "", 0, 0);
    // One control point; expectTimelineGraph reads its value 1 back.
    flash->tracks["u"].control_points = {{0, 1, ""}};
    demo.effects.push_back(std::make_unique<Effect>("glow", nullptr, nullptr, nullptr, false, false));
    flash->effect = demo.effects[0].get();
    const uint8_t sound[] = {'R', 'I', 'F', 'F'};
    demo.audio_samples.push_back(std::make_unique<AudioSample>("resources/kick.wav", sound, sizeof sound));
    kick->sample = demo.audio_samples[0].get();
    // inner holds flash and kick, and outer holds the first "replay", which replays inner; the
    // second "replay" replays outer, so one group contains another group event.
    EventGroup* inner = addGroup(demo, "inner", {flash, kick});
    EventGroup* outer = addGroup(demo, "outer", {first});
    first->group = inner;
    second->group = outer;
    return demo;
}

void expectTimelineGraph(const Demo& demo) {
    ASSERT_EQ(demo.events.size(), 5u);
    ASSERT_EQ(demo.event_groups.size(), 2u);
    const auto& events = demo.events;
    EXPECT_EQ(events[0]->name, "flash");
    EXPECT_EQ(events[0]->effect, demo.effects.at(0).get());
    EXPECT_EQ(events[1]->sample, demo.audio_samples.at(0).get());
    EXPECT_EQ(events[1]->end_beat, 11.0f);
    EXPECT_EQ(events[2]->group, demo.event_groups[0].get());
    EXPECT_EQ(events[3]->group, demo.event_groups[1].get());
    EXPECT_EQ(events[4]->type, 0);
    EXPECT_EQ(events[0]->tracks.at("u").control_points[0].value, 1.0f);
    // The member list must come back in its original order, not merely with the same members.
    EXPECT_EQ(demo.event_groups[0]->events, (std::vector<Event*>{events[0].get(), events[1].get()}));
}

TEST(DemoTimeline, PackageRoundTripKeepsTheReferenceGraph) {
    const Demo original = timelineDemo();
    PackageOut out;
    original.toBinary(out);
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    PackageIn in(out.bytes);
    const Demo read(in, [&](uint64_t r, uint64_t t) { frames.emplace_back(r, t); });
    // The reader consumes the whole record and leaves no bytes over.
    EXPECT_EQ(in.remaining(), 0u);

    expectTimelineGraph(read);
    // By id, the outer group's member is the first "replay", not the later one of that name.
    EXPECT_EQ(read.event_groups[1]->events, (std::vector<Event*>{read.events[2].get()}));
    // Ten reports ending at {9, 9}: one before the first of nine items and one after each.
    EXPECT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames.back(), (std::pair<uint64_t, uint64_t>{9, 9}));

    PackageOut again;
    read.toBinary(again);
    // Writing the read production again gives the same bytes as the original.
    EXPECT_EQ(again.bytes, out.bytes);
}

TEST(DemoTimeline, ProjectRoundTripResolvesEachElementsOwnReferences) {
    const Demo original = timelineDemo();
    const Json value = Json::parse(original.toJson(nullptr).dump());
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    const Demo read(value, SideFiles::none(), [&](uint64_t r, uint64_t t) { frames.emplace_back(r, t); });

    // Both events named "replay" keep their own groups.
    expectTimelineGraph(read);
    // By name, "replay" is the later event of that name.
    EXPECT_EQ(read.event_groups[1]->events, (std::vector<Event*>{read.events[3].get()}));
    EXPECT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames.back(), (std::pair<uint64_t, uint64_t>{9, 9}));
    // Writing the read production as JSON again gives exactly the value that was parsed.
    EXPECT_EQ(read.toJson(nullptr), value);
}

TEST(DemoTimeline, UnresolvedReferencesStayEmpty) {
    // The group "missing" and the member "nobody" match no element.
    Json value = Json::parse(R"({"music": "", "events": [{"type": 3, "name": "g", "group": "missing"}],
                                 "event_groups": [{"name": "grp", "events": ["g", "nobody"]}]})");
    const Demo read(value, SideFiles::none(), LoadingProgress());
    ASSERT_EQ(read.events.size(), 1u);
    EXPECT_EQ(read.events[0]->group, nullptr);
    // An unresolved member becomes a nullptr entry, so the list keeps its length and positions.
    EXPECT_EQ(read.event_groups[0]->events, (std::vector<Event*>{read.events[0].get(), nullptr}));

    // In the package, a group id that no object bears resolves to nothing as well.
    Demo demo;
    addEvent(demo, kGroupEvent, "g", 0, 1);
    // stray exists only on the stack and is absent from demo.event_groups.
    EventGroup stray;
    demo.events[0]->group = &stray; // not in the production: written as id 0
    PackageOut out;
    demo.toBinary(out);
    PackageIn in(out.bytes);
    const Demo fromPackage(in, LoadingProgress());
    // Reading id 0 finds no group, so the reference becomes null rather than pointing at stray.
    EXPECT_EQ(fromPackage.events[0]->group, nullptr);
}

} // namespace
