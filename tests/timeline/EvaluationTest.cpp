/*
 * Checks the timeline's evaluation functions. These cover track values in each interpolation mode,
 * text tracks with placeholders and typing, and uniform and font-texture values with group
 * overrides. They also cover animation position and selection, saturating float-to-int truncation,
 * and how scene values move a prepared camera and light. Events span absolute start and end beats,
 * while control points are beats local to the event's start. Outside the event, evaluation gives 0
 * or empty text. Several tests assert that looking up an absent track adds no entry to the event's
 * track map.
 */
#include "timeline/Evaluation.h"

#include "scene/PreparedScene.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace beatline;

namespace {

// Control points are {beat, value, text}; the text stays empty for numeric tracks.
Track makeTrack(int32_t mode, std::vector<std::pair<float, float>> points, bool repeat = false) {
    Track track;
    track.mode = mode;
    track.repeat = repeat;
    for (auto [beat, value] : points)
        track.control_points.push_back({beat, value, ""});
    return track;
}

Event eventBetween(float start, float end, std::string name = "e") {
    Event event;
    event.type = kEffectEvent;
    event.start_beat = start;
    event.end_beat = end;
    event.name = std::move(name);
    return event;
}

// The two-point Catmull-Rom segment with the given outer points.
float catmullRom(float p0, float p1, float p2, float p3, float u) {
    return 0.5f * ((2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u + ((p2 - p0) * u + 2 * p1) +
                   (3 * p1 - p0 - 3 * p2 + p3) * u * u * u);
}

TEST(Evaluate, ModesRepeatAndNeighbours) {
    struct Case {
        const char* what;
        Track track;
        float beat; // absolute; the event runs from 10 to 30
        float expected;
    };
    const Track linear = makeTrack(kModeLinear, {{0, 0}, {4, 1}});
    const Track last = makeTrack(kModeLastValue, {{0, 3}, {2, 5}});
    // At beat 11.5, local 1.5, the segment is from point 1 to point 2 at u 0.5, with points 0 and
    // 3 shaping it.
    const Track smooth = makeTrack(kModeSmooth, {{0, 0}, {1, 10}, {2, 1}, {3, 20}});
    // Neighbours 1/32 beat from the segment's ends are too close to shape it.
    const Track smoothClose = makeTrack(kModeSmooth, {{0, 0}, {0.03125f, 10}, {1.03125f, 1}, {1.0625f, 20}});
    // linear rises 0.25 per beat, so local 1 gives 0.25 and, with repeat, local 5 gives 1.25; a
    // two-point smooth track at local 1 of 4 is u 0.25 with the end values repeated as neighbours.
    const Case cases[] = {
        {"linear inside", linear, 11, 0.25f},
        {"linear at the last point", linear, 14, 1},
        {"linear held after the last point", linear, 20, 1},
        {"before the event", linear, 9.9f, 0},
        {"at the end beat, which evaluation includes", linear, 30, 1},
        {"after the event", linear, 30.5f, 0},
        {"linear before the first point gives its value", makeTrack(kModeLinear, {{1, 3}, {2, 5}}), 10.5f, 3},
        {"smooth before the first point gives its value", makeTrack(kModeSmooth, {{1, 3}, {2, 5}}), 10.5f, 3},
        {"last value before the first point", makeTrack(kModeLastValue, {{1, 3}, {2, 5}}), 10.5f, 0},
        {"last value just before a point", last, 11.99f, 3},
        {"last value at a point", last, 12, 5},
        {"last value: the later of equal beats", makeTrack(kModeLastValue, {{0, 1}, {2, 5}, {2, 7}}), 12, 7},
        {"linear: the later of equal beats", makeTrack(kModeLinear, {{0, 1}, {2, 5}, {2, 7}}), 12.5f, 7},
        {"repeat runs the last segment backwards", makeTrack(kModeLinear, {{0, 0}, {4, 1}}, true), 15, 1.25f},
        {"without repeat the last value holds", linear, 15, 1},
        {"smooth with far neighbours", smooth, 11.5f, catmullRom(0, 10, 1, 20, 0.5f)},
        {"smooth with close neighbours", smoothClose, 10.53125f, catmullRom(10, 10, 1, 1, 0.5f)},
        {"smooth with two points", makeTrack(kModeSmooth, {{0, 0}, {4, 1}}), 11,
         catmullRom(0, 0, 1, 1, 0.25f)},
        {"smooth with repeat inside the list",
         makeTrack(kModeSmooth, {{0, 0}, {1, 10}, {2, 1}, {3, 20}}, true), 11.5f,
         catmullRom(0, 10, 1, 20, 0.5f)},
        {"unknown mode", makeTrack(7, {{0, 1}, {4, 2}}), 12, 0},
        {"no points", makeTrack(kModeLinear, {}), 12, 0},
    };
    const Event event = eventBetween(10, 30);
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(evaluate(event, &c.track, c.beat), c.expected) << c.what;
    // A null track and a NaN beat both give 0.
    EXPECT_EQ(evaluate(event, nullptr, 12), 0.0f);
    EXPECT_EQ(evaluate(event, &linear, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(TextAt, PlaceholdersFillTheFirstOccurrence) {
    struct Case {
        const char* text;
        float currentBeat;
        const char* expected;
    };
    // The point sits at local beat 2.75 of an event starting at 10.
    const Case cases[] = {
        {"<BEAT>", 12.5f, "12.500000"},
        {"beat <BEAT> and <BEAT>", 12.5f, "beat 12.500000 and <BEAT>"},
        {"<IBEAT>|<IBEAT>", -3.75f, "-3|<IBEAT>"},
        {"<CP> <ICP> <ACP> <IACP>", 0, "2.750000 2 12.750000 12"},
        {"<IACP><ACP><ICP><CP><IBEAT><BEAT>", 1.5f, "1212.75000022.75000011.500000"},
        {"no placeholders <", 0, "no placeholders <"},
    };
    for (const Case& c : cases) {
        Event event = eventBetween(10, 20);
        event.tracks["title"].control_points = {{2.75f, 0, c.text}};
        // 13 is the lookup beat, local 3 and after the point; currentBeat only fills <BEAT> and
        // <IBEAT>.
        EXPECT_EQ(textAt(event, "title", 13, kNoTyping, c.currentBeat), c.expected) << c.text;
    }
}

TEST(TextAt, TypesOutUntilTheNextPoint) {
    struct Case {
        float localBeat;
        int32_t speed;
        const char* expected;
    };
    // Over the ten beats to the next point, speed 1 shows 1 letter at local 0, 3 at local 5 and
    // all 5 near the end; speed 2 reaches 3 letters at local 2.5.
    const Case cases[] = {
        {0, 1, "H"},      {5, 1, "Hel"},    {9.9f, 1, "Hello"}, {2.5f, 2, "Hel"}, {5, kNoTyping, "Hello"},
        {10, 1, "World"}, {25, 1, "World"}, // the last point shows in full
        {-0.5f, 1, ""},                     // before the first point
    };
    Event event = eventBetween(100, 130);
    event.tracks["title"].control_points = {{0, 0, "Hello"}, {10, 0, "World"}};
    for (const Case& c : cases)
        EXPECT_EQ(textAt(event, "title", 100 + c.localBeat, c.speed, 0.0f), c.expected)
            << "local beat " << c.localBeat << ", speed " << c.speed;
    EXPECT_EQ(textAt(event, "title", 130.5f, kNoTyping, 0.0f), ""); // outside the event

    // Placeholders count in the typed length after they are filled in.
    event.tracks["count"].control_points = {{0, 0, "<IBEAT>"}, {10, 0, ""}};
    // <IBEAT> of 12345 becomes five characters, and half of the ten-beat span shows 3 of them, as
    // "Hello" shows "Hel" at local 5.
    EXPECT_EQ(textAt(event, "count", 105, 1, 12345.0f), "123");
}

TEST(TextAt, MissingTrackGivesNoTextAndCreatesNothingAndTextReusesItsBuffer) {
    Event event = eventBetween(0, 10);
    EXPECT_EQ(textAt(event, "caption", 5, 1, 0.0f), "");
    // The lookup of an absent track must not insert one.
    EXPECT_TRUE(event.tracks.empty());

    event.tracks["caption"].control_points = {{0, 0, "a long enough caption to live on the heap"}};
    std::string text;
    textAt(event, "caption", 5, kNoTyping, 0.0f, text);
    const char* buffer = text.data();
    textAt(event, "caption", 6, kNoTyping, 0.0f, text);
    // An unchanged data pointer shows the second call reused the heap buffer instead of allocating
    // anew.
    EXPECT_EQ(text.data(), buffer);
    EXPECT_EQ(text, "a long enough caption to live on the heap");
}

TEST(UniformValue, GroupOverridesAndDefaults) {
    Event member = eventBetween(8, 12, "flash");
    member.tracks["u"] = makeTrack(kModeLinear, {{0, 0}, {4, 4}});
    Event parent = eventBetween(100, 110, "replay");

    // The member runs from 8, so beat 9 is local 1 of a 0-to-4 ramp, which gives 1.
    EXPECT_FLOAT_EQ(uniformValue(member, "u", 7, 9, nullptr), 1);
    EXPECT_FLOAT_EQ(uniformValue(member, "u", 7, 9, &parent), 1);     // no override track
    EXPECT_FLOAT_EQ(uniformValue(member, "u", 7, 12.5f, nullptr), 7); // outside the member
    EXPECT_FLOAT_EQ(uniformValue(member, "v", 7, 9, nullptr), 7);     // no track: the default
    EXPECT_EQ(member.tracks.count("v"), 0u);                          // ... and none is made
    member.tracks["w"] = Track();
    EXPECT_FLOAT_EQ(uniformValue(member, "w", 7, 9, nullptr), 7); // no points: the default

    // An empty override forces the default even though the member has its own track.
    parent.tracks["flash.u"] = Track();
    EXPECT_FLOAT_EQ(uniformValue(member, "u", 7, 9, &parent), 7);
    // Override points are local to the member's start, evaluated in the parent's range:
    // member beat 9 is parent beat 101, one beat into the parent.
    parent.tracks["flash.u"] = makeTrack(kModeLinear, {{0, 50}, {2, 70}});
    // Parent beat 101 is local 1 of 0 to 2, so 50 + 0.5 × (70 - 50) = 60.
    EXPECT_FLOAT_EQ(uniformValue(member, "u", 7, 9, &parent), 60);
    parent.tracks.clear();
    parent.tracks["other.u"] = makeTrack(kModeLastValue, {{0, 50}});
    // An override for another member does not apply, so the member's own value 1 stays.
    EXPECT_FLOAT_EQ(uniformValue(member, "u", 7, 9, &parent), 1);

    // Names longer than the stack buffer still find their track.
    Event longName = eventBetween(0, 4, std::string(300, 'm'));
    // Moving the parent's start to 0 keeps member beat 1 inside the parent's range.
    parent.start_beat = 0;
    parent.tracks[std::string(300, 'm') + ".u"] = makeTrack(kModeLastValue, {{0, 42}});
    EXPECT_FLOAT_EQ(uniformValue(longName, "u", 7, 1, &parent), 42);
}

TEST(UniformValue, EveryDeclaredUniformGetsAValueInOrderAndNoTrackIsMade) {
    ShaderProgram program;
    for (auto [name, fallback] : {std::pair{"absent", 5.0f}, {"level", 0.5f}, {"speed", 2.0f}}) {
        program.uniform_defs.push_back(std::make_unique<UniformDef>());
        program.uniform_defs.back()->name = name;
        program.uniform_defs.back()->default_value = fallback;
    }
    Event event = eventBetween(0, 10);
    event.tracks["level"] = makeTrack(kModeLastValue, {{0, 0.75f}});
    // values starts with four stale entries and comes back with exactly three, one per declared
    // uniform in order; absent and speed take their defaults.
    std::vector<float> values = {9, 9, 9, 9};
    uniformValues(event, program, 1, nullptr, values);
    EXPECT_EQ(values, (std::vector<float>{5.0f, 0.75f, 2.0f}));
    EXPECT_EQ(event.tracks.size(), 1u);
}

TEST(FontTextureText, GroupOverridesAndDefaults) {
    Event member = eventBetween(8, 12, "card");
    member.tracks["title"].control_points = {{0, 0, "own"}};
    Event parent = eventBetween(100, 110, "replay");
    std::string text = "stale";

    fontTextureText(member, "title", kNoTyping, 9, nullptr, 0.0f, text);
    EXPECT_EQ(text, "own");
    // Beat 13 is past the member's end at 12, so the stale text becomes empty.
    fontTextureText(member, "title", kNoTyping, 13, nullptr, 0.0f, text);
    EXPECT_EQ(text, "");
    parent.tracks["card.title"] = Track();
    fontTextureText(member, "title", kNoTyping, 9, &parent, 0.0f, text);
    // An empty override track forces empty text over the member's own track.
    EXPECT_EQ(text, "");
    parent.tracks["card.title"].control_points = {{0, 0, "from the group at <ACP>"}};
    fontTextureText(member, "title", kNoTyping, 9, &parent, 0.0f, text);
    // <ACP> becomes the parent's start 100 plus the point's local 0.
    EXPECT_EQ(text, "from the group at 100.000000");
}

TEST(Animation, PositionAndSelection) {
    struct Case {
        float position, start, end, divider, expected;
    };
    // The expected values fit (start + fmod(position, 1) × (end - start)) / divider: 1.25 in 0 to
    // 1 gives 0.25, and 0.5 in 2 to 4 with divider 2 gives 1.5.
    const Case cases[] = {
        {0.25f, 0, 1, 1, 0.25f}, {1.25f, 0, 1, 1, 0.25f}, {0.25f, 0, 1, 2, 0.125f}, {-0.25f, 0, 1, 1, -0.25f},
        {0.5f, 2, 4, 2, 1.5f},   {0.5f, 0, 1, 0, 0.5f}, // a divider of 0 counts as 1
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(animationPosition(c.position, c.start, c.end, c.divider), c.expected)
            << c.position << " " << c.start << " " << c.end << " " << c.divider;

    Event event = eventBetween(0, 10);
    // Without animation tracks the selection is index 0 at position 0.
    EXPECT_EQ(animationSelection(event, 5).index, 0);
    EXPECT_FLOAT_EQ(animationSelection(event, 5).position, 0);
    event.tracks["animation_index"] = makeTrack(kModeLastValue, {{0, -2.7f}});
    event.tracks["animation_position"] = makeTrack(kModeLastValue, {{0, 1.25f}});
    event.tracks["animation_divider"] = makeTrack(kModeLastValue, {{0, 2}});
    const AnimationSelection selection = animationSelection(event, 5);
    // Index -2.7 truncates toward zero to -2, and position 1.25 with divider 2 gives 0.25 / 2 =
    // 0.125.
    EXPECT_EQ(selection.index, -2);
    EXPECT_FLOAT_EQ(selection.position, 0.125f);
    EXPECT_EQ(event.tracks.size(), 3u); // absent animation tracks are not created
}

TEST(TruncateToInt32, SaturatesWhereACastWouldBeUndefined) {
    // -3.9 truncates toward zero, values beyond int32 clamp to its limits, and NaN gives 0.
    EXPECT_EQ(truncateToInt32(-3.9f), -3);
    EXPECT_EQ(truncateToInt32(3e9f), INT32_MAX);
    EXPECT_EQ(truncateToInt32(-3e9f), INT32_MIN);
    EXPECT_EQ(truncateToInt32(std::numeric_limits<float>::quiet_NaN()), 0);
}

} // namespace

namespace {

TEST(SceneValues, CameraTracksMoveTheCameraAndTheLightFollowsItButTheRecordStays) {
    Scene scene;
    scene.camera = std::make_unique<Camera>();
    scene.camera->up = {0.0f, 1.0f, 0.0f};
    Event event;
    event.start_beat = 0.0f;
    event.end_beat = 10.0f;
    event.tracks["camera_position_x"].control_points = {{0.0f, 10.0f, ""}, {10.0f, 20.0f, ""}};
    event.tracks["camera_position_z"].control_points = {{0.0f, -4.0f, ""}};
    event.tracks["camera_up_y"]; // exists but empty: sets the field to 0
    event.tracks["ldX"].control_points = {{0.0f, 1.0f, ""}};
    event.tracks["ldZ"].control_points = {{0.0f, 0.5f, ""}};

    PreparedScene prepared(scene, nullptr);
    // At beat 5, camera_position_x rises from 10 to 20 over ten beats and gives 15, while z holds
    // -4.
    prepared.place(sceneValues(event, 5.0f));
    const Camera& camera = *prepared.ownCamera();
    EXPECT_EQ(camera.position, glm::vec3(15.0f, 50.0f, -4.0f))
        << "y keeps the record's value without a track";
    EXPECT_EQ(camera.up, glm::vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(scene.camera->position, Camera().position) << "the record keeps its own";
    EXPECT_EQ(scene.camera->up, glm::vec3(0.0f, 1.0f, 0.0f));
    // light refers into prepared, so after the second place() it shows the new values.
    const Camera& light = prepared.lightCamera();
    EXPECT_EQ(light.ortho_size, 50.0f) << "without \"ldD\" the light sits 50 away";
    EXPECT_EQ(light.znear, 0.01f);
    // Light position is the ld direction times the distance, 50 by default, plus the camera
    // position: 1 × 50 + 15 in x and 0.5 × 50 - 4 in z.
    EXPECT_EQ(light.position.x, 1.0f * 50.0f + 15.0f);
    EXPECT_EQ(light.position.z, 0.5f * 50.0f - 4.0f);
    EXPECT_EQ(light.direction.x, 15.0f);
    EXPECT_EQ(light.direction.z, -4.0f);
    const float lightY = light.position.y;

    event.tracks["ldD"].control_points = {{0.0f, 8.0f, ""}};
    prepared.place(sceneValues(event, 0.0f));
    EXPECT_EQ(light.ortho_size, 8.0f);
    // At beat 0 the camera x is 10 and the distance is 8, so 1 × 8 + 10 = 18.
    EXPECT_EQ(light.position.x, 8.0f + 10.0f);
    EXPECT_EQ(light.position.y, lightY) << "no \"ldY\": y stays where a new light has it";
}

} // namespace
