/*
 * Checks that skeletal animation chosen through an effect event's animation tracks poses a placed
 * scene's model exactly as sampling the same glTF clip directly does. Two separate Fox models are
 * loaded, so posing the reference directly cannot touch the one the scene uses. It also checks
 * that a model without animations leaves no node animated.
 */
#include "scene/AnimationImport.h"
#include "scene/Model.h"
#include "scene/PreparedScene.h"
#include "scene/Scene.h"
#include "timeline/Evaluation.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// One point at local beat 0 in last-value mode yields that value throughout the event.
Track lastValue(float value) {
    Track track;
    track.mode = kModeLastValue;
    track.control_points.push_back({0, value, ""});
    return track;
}

std::unique_ptr<Model> fox() {
    auto model = std::make_unique<Model>();
    // Alive only across the load, so only the loader's messages are captured.
    const test::LogCapture quiet;
    model->loadFromFile("Fox/glTF-Binary/Fox.glb", SideFiles(test::testdata("gltf")));
    loadAnimations(*model);
    return model;
}

// The Fox's animations chosen by name through the event's tracks give the joint
// matrices of that animation sampled directly.
TEST(AnimationStep, TheFoxPlaysEachAnimationByNameThroughTheEventsTracks) {
    const std::unique_ptr<Model> played = fox();
    const std::unique_ptr<Model> reference = fox();
    Scene scene;
    scene.root_node = std::make_unique<Node>();
    scene.root_node->model = played.get();
    PreparedScene prepared(scene, nullptr);
    Event event;
    event.type = kEffectEvent;
    event.start_beat = 0;
    event.end_beat = 100;

    struct Case {
        const char* name;
        float position, start, end, divider;
        float expected; // P
    };
    // For Run, divider 2 puts start 1 and end 2 at 0.5 to 1 of the clip, and 40 % into that gives
    // 0.5 + 0.4 × 0.5 = 0.7.
    const Case cases[] = {
        {"Walk", 0.3f, 0, 1, 1, 0.3f},
        {"Run", 1.4f, 1, 2, 2, 0.7f}, // the second half of the clip, 40 % into it
        {"Survey", 0.9f, 0, 1, 1, 0.9f},
    };
    std::vector<std::vector<glm::mat4>> results;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // index_by_name turns the clip name into the number the animation_index track carries;
        // at() throws if the Fox lacks that name.
        event.tracks["animation_index"] = lastValue(float(played->animations->index_by_name.at(c.name)));
        event.tracks["animation_position"] = lastValue(c.position);
        event.tracks["animation_start"] = lastValue(c.start);
        event.tracks["animation_end"] = lastValue(c.end);
        event.tracks["animation_divider"] = lastValue(c.divider);
        // Beat 10 lies inside the event's 0 to 100, so every last-value track yields its single
        // value.
        prepared.place(sceneValues(event, 10));

        animation::ModelAnimation& direct = *reference->animations->by_name.at(c.name);
        animation::ReportedChannels reported;
        // The reference skeleton is posed directly at the expected position; the placed scene's
        // joints must match it within 1e-4 per element.
        animation::applyToSkeleton(direct, c.expected, *reference->skeleton, reported);
        animation::computeJointMatrices(*reference->skeleton);
        const std::vector<glm::mat4>& matrices = prepared.pose().skeleton.joint_matrices;
        // The Fox's skeleton gives 24 joint matrices.
        ASSERT_EQ(matrices.size(), 24u);
        for (size_t k = 0; k < matrices.size(); ++k)
            for (int i = 0; i < 16; ++i)
                ASSERT_NEAR(matrices[k][i / 4][i % 4], reference->skeleton->joint_matrices[k][i / 4][i % 4],
                            1e-4f)
                    << "joint " << k;
        results.push_back(matrices);
    }
    // Distinct clips must give distinct poses, or the element-wise match above could pass without
    // the index choosing anything.
    EXPECT_NE(results[0], results[1]);
    EXPECT_NE(results[1], results[2]);

    // The played model's record stays at rest; without animations nothing plays.
    EXPECT_EQ(played->skeleton->joint_matrices, fox()->skeleton->joint_matrices);
    Model still;
    scene.root_node->model = &still;
    PreparedScene stillPrepared(scene, nullptr);
    stillPrepared.place(sceneValues(event, 10));
    // A default Model has no animations, so no node is animated even though the animation tracks
    // are still set.
    EXPECT_TRUE(stillPrepared.pose().animated_nodes.empty());
}

} // namespace
