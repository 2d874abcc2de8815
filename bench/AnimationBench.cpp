#include "bench/AllocationCounter.h"
#include "content/Log.h"
#include "scene/AnimationImport.h"
#include "scene/AnimationPlayback.h"
#include "scene/Model.h"
#include "timeline/Evaluation.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace beatline {
namespace {

constexpr float kFrameStep = 0.0173f; // beats per frame, about 60 frames per second at 130 bpm
constexpr float kClipBeats = 8.0f;    // the position track sweeps the clip once in this many beats

// The Fox (24 joints, three animations of 21 channels) with its animation state, no GL.
std::unique_ptr<Model> loadFox() {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    auto fox = std::make_unique<Model>();
    fox->loadFromFile("Fox/glTF-Binary/Fox.glb", SideFiles(BEATLINE_TESTDATA_DIR "/gltf"));
    loadAnimations(*fox);
    return fox;
}

// An event that plays "Run" (index 2), its position sweeping the clip.
Event runningEvent() {
    Event event;
    event.type = kEffectEvent;
    event.end_beat = 1000.0f;
    Track& index = event.tracks["animation_index"];
    index.mode = kModeLastValue;
    index.control_points = {{0.0f, 2.0f, ""}};
    Track& position = event.tracks["animation_position"];
    position.mode = kModeLinear;
    position.repeat = true;
    position.control_points = {{0.0f, 0.0f, ""}, {kClipBeats, 1.0f, ""}};
    return event;
}

// One pass of the animation step: the selection from the event's tracks, the
// sampling of the 21 channels into the joints and the 24 joint matrices.
void BM_FoxAnimationPass(benchmark::State& state) {
    const std::unique_ptr<Model> fox = loadFox();
    const Event event = runningEvent();
    float beat = 0.0f;
    ModelPose pose = restPose(*fox);
    playAnimation(*fox, pose, 2, 0.0f); // the walk's working space gets its size
    const long before = bench::allocationCount();
    for (auto _ : state) {
        const AnimationSelection selection = animationSelection(event, beat);
        playAnimation(*fox, pose, selection.index, selection.position);
        benchmark::DoNotOptimize(pose.skeleton.joint_matrices.data());
        beat += kFrameStep;
        if (beat >= kClipBeats) beat -= kClipBeats;
    }
    state.counters["allocations"] = double(bench::allocationCount() - before);
}
BENCHMARK(BM_FoxAnimationPass)->Unit(benchmark::kMicrosecond);

// Peer: the bare sampling of the same channels into joints found beforehand, with the
// time given directly: no tracks, no joint lookup, no matrices.
void BM_FoxSamplingAlone(benchmark::State& state) {
    const std::unique_ptr<Model> fox = loadFox();
    animation::ModelAnimation& run = *fox->animations->list[2];
    animation::Skeleton& skeleton = *fox->skeleton;
    std::vector<animation::Joint*> targets;
    for (const animation::Channel& channel : run.channels)
        targets.push_back(&skeleton.joints[size_t(skeleton.node_to_joint.at(channel.node))]);
    float position = 0.0f;
    const long before = bench::allocationCount();
    for (auto _ : state) {
        const float time = animation::timeAt(run, position);
        for (size_t c = 0; c < run.channels.size(); ++c)
            animation::sampleChannel(run, run.channels[c], time, targets[c]->translation,
                                     targets[c]->rotation, targets[c]->scale);
        benchmark::DoNotOptimize(skeleton.joints.data());
        position += kFrameStep / kClipBeats;
        if (position >= 1.0f) position -= 1.0f;
    }
    state.counters["allocations"] = double(bench::allocationCount() - before);
}
BENCHMARK(BM_FoxSamplingAlone)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace beatline
