#include "audio/SoundAnalysis.h"
#include "bench/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace beatline {
namespace {

// One mixer chunk (1024 stereo frames) of something like music: a bass note with
// overtones, a chord, a little noise, and a right channel that differs slightly.
std::vector<Uint8> musicLikeChunk() {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 600.0);
    std::vector<Uint8> bytes;
    for (int n = 0; n < 1024; ++n) {
        const double t = n / 44100.0;
        double s = 0;
        for (int h = 1; h <= 4; ++h)
            s += 5000.0 / h * std::sin(2 * std::numbers::pi * 55.0 * h * t);
        for (double f : {261.63, 329.63, 392.0})
            s += 2500.0 * std::sin(2 * std::numbers::pi * f * t);
        s += noise(random);
        for (double v : {s, 0.8 * s + noise(random)}) {
            const auto u = uint16_t(int16_t(std::lround(std::clamp(v, -32768.0, 32767.0))));
            bytes.push_back(Uint8(u & 0xff));
            bytes.push_back(Uint8(u >> 8));
        }
    }
    return bytes;
}

void BM_SoundAnalysisHook(benchmark::State& state) {
    auto analysis = std::make_unique<SoundAnalysis>();
    std::vector<Uint8> chunk = musicLikeChunk();
    const long before = bench::allocationCount();
    for (auto _ : state) {
        soundAnalysisPostMix(analysis.get(), chunk.data(), int(chunk.size()));
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(bench::allocationCount() - before);
    state.counters["loudness"] = analysis->loudness();
}
BENCHMARK(BM_SoundAnalysisHook);

// Peer: the 1024-point real FFT alone, the part of the hook that is not ours.
void BM_SoundAnalysisFftAlone(benchmark::State& state) {
    RealFftPlan fft(kSpectrumFftSize);
    std::vector<float> input(kSpectrumFftSize);
    std::vector<kiss_fft_cpx> output(kSpectrumFftSize / 2 + 1);
    const std::vector<Uint8> chunk = musicLikeChunk();
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = float(int16_t(uint16_t(chunk[4 * i] | (chunk[4 * i + 1] << 8)))) / 32768.0f;
    }
    for (auto _ : state) {
        fft.forward(input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoundAnalysisFftAlone);

} // namespace
} // namespace beatline
