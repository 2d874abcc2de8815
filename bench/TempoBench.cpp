#include "tools/MusicTempo.h"

#include "content/WholeFile.h"

#include <benchmark/benchmark.h>

#include <SDL_mixer.h>

#include <cstdlib>

namespace beatline {
namespace {

// The music file scripts/bench-tempo.sh makes (a 4-minute MP3); without it these skip.
const char* benchMusic() {
    return std::getenv("BEATLINE_BENCH_MUSIC");
}

// Peer: the mixer's own decoder alone, decoding the whole music as the player would.
void BM_MusicDecode(benchmark::State& state) {
    if (!benchMusic()) return state.SkipWithError("BEATLINE_BENCH_MUSIC names no music (make bench-tempo)");
    const ByteBuffer music(readFileBytes(benchMusic()));
    const tool::DecodingMixer mixer;
    for (auto _ : state) {
        Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(music.data(), int(music.length())), 1);
        if (!chunk) return state.SkipWithError(Mix_GetError());
        benchmark::DoNotOptimize(chunk->abuf);
        Mix_FreeChunk(chunk);
    }
}
BENCHMARK(BM_MusicDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

// What `beatline tempo` does after reading the file: decode, mix down, detect.
void BM_MusicTempo(benchmark::State& state) {
    if (!benchMusic()) return state.SkipWithError("BEATLINE_BENCH_MUSIC names no music (make bench-tempo)");
    const ByteBuffer music(readFileBytes(benchMusic()));
    const tool::DecodingMixer mixer;
    for (auto _ : state) {
        const tool::MusicTempo found = tool::tempoOfMusic(music);
        state.counters["bpm"] = found.estimate.bpm;
    }
}
BENCHMARK(BM_MusicTempo)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace beatline
