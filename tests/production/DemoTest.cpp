/*
 * Checks that a Demo survives both of its forms: written as a package record and read back through
 * PackageIn, and written as project JSON with side files and parsed again. Most tests start from
 * sampleDemo and compare a read production by recording it again, so equal recordOf bytes stand
 * for an equal production. Loading progress is watched by collecting the (read, total) pairs the
 * callback receives.
 */
#include "production/Demo.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "tests/support/TempDir.h"

#include "tests/support/Records.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

Demo sampleDemo() {
    Demo demo;
    for (const char* name : {"resources/a.bin", "resources/b.bin"}) {
        auto data = std::make_unique<Data>();
        data->name = name;
        // name[10] is the first letter after "resources/", so a.bin holds 300 bytes of 'a' and
        // b.bin 300 of 'b', and a swapped order would show in the bytes.
        data->buffer->bytes.assign(300, uint8_t(name[10]));
        demo.datas.push_back(std::move(data));
    }
    demo.music = std::make_shared<const ByteBuffer>(std::vector<uint8_t>{'I', 'D', '3', 0, 1, 2});
    demo.end_beat = 64.0f;
    demo.bpm = 120.0f;
    demo.beat_offset = 0.25f;
    return demo;
}

TEST(Demo, EmptyProductionIs116BytesAndReportsProgressOnce) {
    const std::vector<uint8_t> bytes = test::recordOf(Demo());
    // A record of an empty production is exactly 116 bytes, so any change to the fixed part of the
    // format shows up here.
    EXPECT_EQ(bytes.size(), 116u);

    std::vector<std::pair<uint64_t, uint64_t>> frames;
    PackageIn in(bytes);
    Demo demo(in, [&](uint64_t read, uint64_t total) { frames.emplace_back(read, total); });
    EXPECT_TRUE(demo.datas.empty());
    EXPECT_TRUE(demo.music->empty());
    // The default end_beat of 480 comes through the record unchanged.
    EXPECT_EQ(demo.end_beat, 480.0f);
    // With nothing to load, progress is reported once, as {0, 0}.
    EXPECT_EQ(frames, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
}

TEST(Demo, PackageRoundTripKeepsOrderBytesAndTiming) {
    const Demo original = sampleDemo();
    const std::vector<uint8_t> bytes = test::recordOf(original);
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    PackageIn in(bytes);
    Demo read(in, [&](uint64_t r, uint64_t t) { frames.emplace_back(r, t); });

    ASSERT_EQ(read.datas.size(), 2u);
    EXPECT_EQ(read.datas[0]->name, "resources/a.bin");
    EXPECT_EQ(read.datas[1]->buffer->bytes, original.datas[1]->buffer->bytes);
    EXPECT_EQ(read.music->bytes, original.music->bytes);
    EXPECT_EQ(read.end_beat, 64.0f);
    EXPECT_EQ(read.bpm, 120.0f);
    EXPECT_EQ(read.beat_offset, 0.25f);
    // Two datas give three reports, {0,2}, {1,2} and {2,2}: one before the first item and one
    // after each.
    EXPECT_EQ(frames, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}, {1, 2}, {2, 2}}));
    // Recording the read production again gives the same bytes, so nothing is lost or reordered on
    // the way.
    EXPECT_EQ(test::recordOf(read), bytes);
}

TEST(Demo, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> bytes = test::recordOf(sampleDemo());
    // The Demo is built and dropped at once with an empty progress callback; only whether reading
    // succeeds matters.
    test::expectEveryTruncationFails(bytes, [](PackageIn& in) { Demo(in, LoadingProgress()); });
}

// A model and two scenes, one borrowing the other's camera, travel through both forms
// with their references; the package keeps the GLB bytes as they were.
TEST(Demo, ModelsAndScenesKeepTheirReferencesInBothForms) {
    Demo demo;
    demo.models.push_back(std::make_unique<Model>());
    Model& box = *demo.models[0];
    box.loadFromFile("gltf/Box/glTF-Binary/Box.glb", SideFiles(test::testdata("")));
    box.name = "resources/box.glb";
    for (const char* name : {"main", "follower"}) {
        demo.scenes.push_back(std::make_unique<Scene>());
        demo.scenes.back()->name = name;
        demo.scenes.back()->root_node = std::make_unique<Node>();
        demo.scenes.back()->root_node->model = &box;
    }
    demo.scenes[0]->camera = std::make_unique<Camera>();
    // The follower has no camera of its own and borrows the main scene's, so hasCameraToDrawWith
    // must still hold after reading.
    demo.scenes[1]->camera_scene = demo.scenes[0].get();

    auto expectGraph = [](const Demo& read) {
        ASSERT_EQ(read.models.size(), 1u);
        ASSERT_EQ(read.scenes.size(), 2u);
        // Pointers are compared with the read production's own objects, so references must be
        // rebuilt, not carried over from the original.
        EXPECT_EQ(read.scenes[0]->root_node->model, read.models[0].get());
        EXPECT_EQ(read.scenes[1]->camera_scene, read.scenes[0].get());
        EXPECT_TRUE(read.scenes[1]->hasCameraToDrawWith());
    };
    const std::vector<uint8_t> bytes = test::recordOf(demo);
    PackageIn in(bytes);
    const Demo fromPackage(in, LoadingProgress());
    expectGraph(fromPackage);
    EXPECT_EQ(test::recordOf(fromPackage), bytes);

    test::TempDir dir;
    const SideFiles files(dir.path());
    // The JSON is dumped and parsed again, so only text and the files written to dir survive;
    // recording the result to the package's bytes shows the GLB bytes came through unchanged.
    const Demo fromProject(Json::parse(demo.toJson(&files).dump()), files, LoadingProgress());
    expectGraph(fromProject);
    EXPECT_EQ(test::recordOf(fromProject), bytes);
}

TEST(Demo, ProjectFormRoundTripsThroughSideFiles) {
    const Demo original = sampleDemo();
    test::TempDir dir;
    const SideFiles files(dir.path());
    const Json value = original.toJson(&files);
    // With side files, the music leaves the JSON and is written to resources/music.mp3 instead.
    EXPECT_FALSE(jsonHas(value, "music"));
    EXPECT_TRUE(std::filesystem::exists(dir / "resources/music.mp3"));

    const Demo read(Json::parse(value.dump()), files, LoadingProgress());
    EXPECT_EQ(test::recordOf(read), test::recordOf(original));
    // toJson(nullptr) writes no side files, so this compares the rest of the JSON.
    EXPECT_EQ(read.toJson(nullptr), original.toJson(nullptr));
}

TEST(Demo, ProjectTimingReadsIntegersAsTheirValue) {
    // bpm 130 is an integer in the JSON yet reads as 130.0f; beat_offset is absent and reads as 0.
    const Json value = Json::parse(R"({"bpm": 130, "end_beat": 16.0, "music": ""})");
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    const Demo demo(value, SideFiles::none(), [&](uint64_t r, uint64_t t) { frames.emplace_back(r, t); });
    EXPECT_EQ(demo.bpm, 130.0f);
    EXPECT_EQ(demo.end_beat, 16.0f);
    EXPECT_EQ(demo.beat_offset, 0.0f);
    // An empty music string with SideFiles::none() and no resources still gives the single {0, 0}
    // report.
    EXPECT_EQ(frames, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
}

} // namespace
