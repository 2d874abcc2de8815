#include "audio/SoundAnalysis.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <vector>

// Counts every operator new in this executable, so that a benchmark can show
// that its loop allocates nothing. Kept out of line: inlined, the compiler pairs
// the malloc and free inside them with the wrong operators and warns.
namespace {
std::atomic<long> newCalls{0};
}

[[gnu::noinline]] void* operator new(std::size_t size) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
        for (int h = 1; h <= 4; ++h) s += 5000.0 / h * std::sin(2 * std::numbers::pi * 55.0 * h * t);
        for (double f : {261.63, 329.63, 392.0}) s += 2500.0 * std::sin(2 * std::numbers::pi * f * t);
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
    const long before = newCalls.load();
    for (auto _ : state) {
        soundAnalysisPostMix(analysis.get(), chunk.data(), int(chunk.size()));
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(newCalls.load() - before);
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
