/*
 * Runs FrameDispatch against a recording work object instead of GL or audio, so each test can
 * compare the exact order of text updates, input renders, draws and sample plays a frame asks for.
 * Each test also checks which effect the frame returns. Timeline owns events, groups and effects
 * and hands the event list to a new dispatcher and recorder on each frame, so no log carries over
 * between frames.
 */
#include "timeline/Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace beatline;

namespace {

// Writes down what the frame's decisions ask for, one line per request.
struct RecordingWork {
    // Filled by the four methods below, which are the calls FrameDispatch makes on its work type.
    std::vector<std::string> log;

    // %g keeps beats short, 4 as "4" and 7.99f as "7.99"; " in parent" marks a group replay, and
    // output beyond 127 characters is cut off.
    static std::string who(const Event& event, float beat, const Event* parent) {
        char line[128];
        std::snprintf(line, sizeof line, "%s@%g%s%s", event.name.c_str(), beat, parent ? " in " : "",
                      parent ? parent->name.c_str() : "");
        return line;
    }
    void updateTexts(const Event& event, float beat, const Event* parent) {
        log.push_back("texts " + who(event, beat, parent));
    }
    void renderInput(Effect& input) { log.push_back("input " + input.name); }
    void drawEffect(const Event& event, float beat, const Event* parent) {
        log.push_back("draw " + who(event, beat, parent));
    }
    void playSample(AudioSample&) { log.push_back("play"); }
};

struct Timeline {
    std::vector<std::unique_ptr<Event>> events;
    std::vector<std::unique_ptr<EventGroup>> groups;
    std::vector<std::unique_ptr<Effect>> effects;

    Effect* effect(const std::string& name, std::vector<Effect*> inputs = {}) {
        // These effects have no program; only their names and input lists matter to dispatch.
        effects.push_back(std::make_unique<Effect>(name, nullptr, nullptr, nullptr, false, false));
        effects.back()->effects = std::move(inputs);
        return effects.back().get();
    }
    Event* effectEvent(const std::string& name, float start, float end, Effect* shown, bool visible = true) {
        Event* event = add(kEffectEvent, name, start, end);
        event->effect = shown;
        event->visible = visible;
        return event;
    }
    Event* groupEvent(const std::string& name, float start, float end, std::vector<Event*> members) {
        groups.push_back(std::make_unique<EventGroup>());
        groups.back()->events = std::move(members);
        Event* event = add(kGroupEvent, name, start, end);
        event->group = groups.back().get();
        return event;
    }
    Event* add(int32_t type, const std::string& name, float start, float end) {
        events.push_back(std::make_unique<Event>());
        Event* event = events.back().get();
        event->type = type;
        event->name = name;
        event->start_beat = start;
        event->end_beat = end;
        return event;
    }

    std::vector<std::string> frame(float beat, Effect** result = nullptr) {
        RecordingWork work;
        Effect* drawn = FrameDispatch<RecordingWork>(work).renderFrame(events, beat);
        if (result) *result = drawn;
        return work.log;
    }
};

using Log = std::vector<std::string>;

// Start beat 4 is included and end beat 8 excluded; 3.99 is before the event.
TEST(Dispatch, ActiveIntervalIsHalfOpen) {
    Timeline timeline;
    Effect* shown = timeline.effect("shown");
    timeline.effectEvent("e", 4, 8, shown);
    Effect* result = nullptr;
    EXPECT_EQ(timeline.frame(4, &result), (Log{"texts e@4", "draw e@4"}));
    EXPECT_EQ(result, shown);
    EXPECT_EQ(timeline.frame(7.99f), (Log{"texts e@7.99", "draw e@7.99"}));
    EXPECT_EQ(timeline.frame(8, &result), Log{});
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(timeline.frame(3.99f), Log{});
}

TEST(Dispatch, PreparationPassPrecedesDrawingInListOrder) {
    Timeline timeline;
    Effect* a = timeline.effect("a", {timeline.effect("inputA1"), timeline.effect("inputA2")});
    Effect* b = timeline.effect("b");
    timeline.effectEvent("hidden", 0, 10, a, false);
    timeline.effectEvent("first", 0, 10, b);
    timeline.effectEvent("second", 0, 10, a);
    Effect* result = nullptr;
    // Every active event first gets its texts and its effect's inputs rendered, in list order and
    // including the invisible one; only then do visible events draw in list order. a's inputs
    // render twice because two events show a.
    EXPECT_EQ(timeline.frame(1, &result),
              (Log{"texts hidden@1", "input inputA1", "input inputA2", "texts first@1", "texts second@1",
                   "input inputA1", "input inputA2", "draw first@1", "draw second@1"}));
    EXPECT_EQ(result, a); // the later event draws last and is the result
}

TEST(Dispatch, GroupReplaysItsMembersShifted) {
    Timeline timeline;
    Effect* shown = timeline.effect("shown");
    Event* early = timeline.effectEvent("early", 8, 12, shown, false); // invisible on its own
    Event* late = timeline.effectEvent("late", 10, 20, shown);
    // The replay's beat 100 maps to member beat 8, the earliest member start rather than the first
    // listed member's; the null member is skipped.
    timeline.groupEvent("replay", 100, 110, {late, nullptr, early});

    // Texts go to every member, active or not, at the shifted beat.
    EXPECT_EQ(timeline.frame(100),
              (Log{"texts late@8 in replay", "texts early@8 in replay", "draw early@8 in replay"}));
    EXPECT_EQ(timeline.frame(102), (Log{"texts late@10 in replay", "texts early@10 in replay",
                                        "draw late@10 in replay", "draw early@10 in replay"}));
    // 110 is the group's end beat, so not even texts are sent.
    EXPECT_EQ(timeline.frame(110), Log{});
    // The members also run at their own beats, subject to their own visible flags.
    EXPECT_EQ(timeline.frame(10), (Log{"texts early@10", "texts late@10", "draw late@10"}));
}

TEST(Dispatch, NestedGroupsAndEmptyOrCyclicGroups) {
    Timeline timeline;
    Effect* shown = timeline.effect("shown");
    Event* leaf = timeline.effectEvent("leaf", 2, 4, shown, false);
    Event* inner = timeline.groupEvent("inner", 50, 60, {leaf});
    inner->visible = false;
    timeline.groupEvent("outer", 100, 110, {inner});
    timeline.groupEvent("empty", 100, 110, {});
    timeline.groupEvent("unresolved", 100, 110, {nullptr});
    timeline.add(kGroupEvent, "no group", 100, 110);
    timeline.add(kEffectEvent, "no effect", 100, 110);
    timeline.add(7, "other type", 100, 110);

    // Outer beat 101 is inner beat 51, which is leaf beat 3.
    EXPECT_EQ(timeline.frame(101), (Log{"texts leaf@3 in inner", "draw leaf@3 in inner"}));

    // A group that replays itself stops at the depth limit instead of recursing forever.
    Timeline cyclic;
    Event* loop = cyclic.groupEvent("loop", 0, 10, {});
    // loop lists itself first, so each level draws the invisible e once and then replays loop
    // again, giving kMaxReplayDepth draws in all.
    cyclic.groups.back()->events = {loop, cyclic.effectEvent("e", 0, 10, cyclic.effect("x"), false)};
    const Log log = cyclic.frame(1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "draw e@1 in loop"), kMaxReplayDepth);
}

} // namespace
