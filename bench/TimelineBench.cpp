#include "bench/AllocationCounter.h"
#include "render/Effect.h"
#include "render/ShaderProgram.h"
#include "timeline/Dispatch.h"
#include "timeline/Evaluation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace beatline {
namespace {

constexpr int kEvents = 100;
constexpr int kTracks = 4;
constexpr int kPoints = 16;
constexpr float kLength = 64.0f;      // beats every event covers; points every 4 beats
constexpr float kFrameStep = 0.0173f; // beats per frame, about 60 frames per second at 130 bpm

// A production's timeline without GL: one program declaring the four uniforms the
// tracks drive, and 100 effect events active from 0 to 64,
// each with four tracks of 16 points in the three modes.
struct Production {
    std::unique_ptr<ShaderProgram> program = std::make_unique<ShaderProgram>();
    std::unique_ptr<Effect> effect;
    std::vector<std::unique_ptr<Event>> events;

    explicit Production(bool withTexts) {
        for (int u = 0; u < kTracks; ++u) {
            program->uniform_defs.push_back(std::make_unique<UniformDef>());
            program->uniform_defs.back()->name = "uniform_" + std::to_string(u);
        }
        effect = std::make_unique<Effect>("effect", program.get(), nullptr, nullptr, false, false);
        const int32_t modes[kTracks] = {kModeLinear, kModeSmooth, kModeLastValue, kModeSmooth};
        for (int e = 0; e < kEvents; ++e) {
            auto event = std::make_unique<Event>();
            event->type = kEffectEvent;
            event->name = "event_" + std::to_string(e);
            event->effect = effect.get();
            event->end_beat = kLength;
            for (int u = 0; u < kTracks; ++u) {
                Track& track = event->tracks["uniform_" + std::to_string(u)];
                track.mode = modes[u];
                track.repeat = u == 3;
                for (int p = 0; p < kPoints; ++p)
                    track.control_points.push_back({4.0f * p, float((p * 7 + e + u) % 11), ""});
            }
            if (withTexts) {
                Track& title = event->tracks["title"];
                for (int p = 0; p < kPoints; ++p)
                    title.control_points.push_back(
                        {4.0f * p, 0.0f, "Part " + std::to_string(p) + ": beat <IBEAT>"});
            }
            events.push_back(std::move(event));
        }
    }
};

// The frame's work without GL: the uniform values that the draw would set, and,
// with texts, what one font texture per effect would be given, changing only when
// the text changes.
struct CpuFrameWork {
    bool withTexts = false;
    float currentBeat = 0.0f;
    float sum = 0.0f;
    long uniformsSet = 0;
    long textChanges = 0;
    std::string text;
    std::vector<float> values;
    std::unordered_map<const Event*, std::string> shown; // one entry per event, made beforehand

    void updateTexts(const Event& event, float beat, const Event* parent) {
        if (!withTexts) return;
        fontTextureText(event, "title", 2, beat, parent, currentBeat, text);
        std::string& current = shown.find(&event)->second;
        if (current != text) {
            current = text;
            ++textChanges;
        }
    }
    void renderInput(Effect&) {}
    void drawEffect(const Event& event, float beat, const Event* parent) {
        uniformValues(event, *event.effect->program, beat, parent, values);
        for (const float value : values)
            sum += value;
        uniformsSet += long(values.size());
    }
    void playSample(AudioSample&) {}
};

void runFrames(benchmark::State& state, bool withTexts) {
    Production production(withTexts);
    CpuFrameWork work;
    work.withTexts = withTexts;
    for (const auto& event : production.events)
        work.shown[event.get()];
    FrameDispatch<CpuFrameWork> dispatch(work);
    // One pass over every beat first: tracks exist and text buffers have their size.
    for (float beat = 0.0f; beat < kLength; beat += kFrameStep) {
        work.currentBeat = beat;
        dispatch.renderFrame(production.events, beat);
    }

    float beat = 0.0f;
    const long before = bench::allocationCount();
    work.uniformsSet = 0;
    work.textChanges = 0;
    for (auto _ : state) {
        work.currentBeat = beat;
        benchmark::DoNotOptimize(dispatch.renderFrame(production.events, beat));
        beat += kFrameStep;
        if (beat >= kLength) beat -= kLength;
    }
    state.counters["allocations"] = double(bench::allocationCount() - before);
    state.counters["uniforms/frame"] = double(work.uniformsSet) / double(state.iterations());
    state.counters["text changes/frame"] = double(work.textChanges) / double(state.iterations());
    benchmark::DoNotOptimize(work.sum);
}

// One frame of 100 active effect events: dispatch decisions, the texts step and the
// 400 uniform values with their track lookups.
void BM_TimelineFrame(benchmark::State& state) {
    runFrames(state, false);
}
BENCHMARK(BM_TimelineFrame)->Unit(benchmark::kMicrosecond);

// The same with a typed-out text track with placeholders on every event.
void BM_TimelineFrameWithTexts(benchmark::State& state) {
    runFrames(state, true);
}
BENCHMARK(BM_TimelineFrameWithTexts)->Unit(benchmark::kMicrosecond);

// Peer: the 400 evaluations alone, with the tracks found beforehand, no dispatch.
void BM_TimelineEvaluationsAlone(benchmark::State& state) {
    Production production(false);
    std::vector<std::pair<const Event*, const Track*>> tracks;
    for (const auto& event : production.events)
        for (const auto& [name, track] : event->tracks)
            tracks.emplace_back(event.get(), &track);
    float beat = 0.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (const auto& [event, track] : tracks)
            sum += evaluate(*event, track, beat);
        benchmark::DoNotOptimize(sum);
        beat += kFrameStep;
        if (beat >= kLength) beat -= kLength;
    }
}
BENCHMARK(BM_TimelineEvaluationsAlone)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace beatline
