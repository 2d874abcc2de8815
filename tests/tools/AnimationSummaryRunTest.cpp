/*
 * Packs a project holding two glTF models from test data into a playable with test::packProject,
 * runs the built beatline executable's inspect command on it with JSON output, and checks the
 * per-model summary under collections.models. The first model must report a 24-joint skeleton and
 * three clips, the second of which has 21 channels, a positive duration and no unplayable
 * channels. The second model has no skeleton and nine clips, one flagged for a cubic spline
 * channel.
 */
#include "content/WholeFile.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// inspect shows what the player makes of a model's skin and animations, with or
// without a display to upload it on: the Fox's skeleton and clips, and the channels
// of InterpolationTest that the player cannot play.
TEST(AnimationSummaryRun, ModelsListTheirSkeletonAndAnimations) {
    test::TempDir dir;
    Json document = test::emptyProduction(8.0);
    document["models"] = Json::parse(R"([{"filename": "resources/Fox.glb"},
                                         {"filename": "resources/InterpolationTest.glb"}])");
    std::filesystem::create_directories(dir / "project/resources");
    std::filesystem::copy_file(test::testdata("gltf/Fox/glTF-Binary/Fox.glb"),
                               dir / "project/resources/Fox.glb");
    std::filesystem::copy_file(test::testdata("gltf/InterpolationTest/glTF-Binary/InterpolationTest.glb"),
                               dir / "project/resources/InterpolationTest.glb");
    ASSERT_EQ(test::packProject(dir / "project", document, dir / "playable"), 0);
    const std::string command =
        test::builtExecutable("beatline").string() + " inspect " + (dir / "playable").string() + " --json";
    // Standard error goes to /dev/null through sh, so inspect.json, which is parsed next, holds
    // only the JSON.
    ASSERT_EQ(test::run({"sh", "-c", command + " 2>/dev/null"}, ".", dir / "inspect.json"), 0);
    const Json models = readJsonFile(dir / "inspect.json")["collections"]["models"];
    ASSERT_EQ(models.size(), 2u);

    EXPECT_EQ(models[0]["skeleton"]["joints"], 24);
    const Json& clips = models[0]["animation_clips"];
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[1]["name"], "Walk");
    EXPECT_EQ(clips[1]["channels"], 21);
    EXPECT_GT(clips[1]["duration"].get<double>(), 0.0);
    EXPECT_EQ(clips[1]["unplayable"], Json::array());

    EXPECT_TRUE(models[1]["skeleton"].is_null());
    ASSERT_EQ(models[1]["animation_clips"].size(), 9u);
    EXPECT_EQ(models[1]["animation_clips"][2]["name"], "CubicSpline Scale");
    EXPECT_EQ(models[1]["animation_clips"][2]["unplayable"], Json::parse(R"(["channel 0: cubic spline"])"));
}

} // namespace
