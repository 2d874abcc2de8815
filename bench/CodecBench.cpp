// Benchmarks of the string codec next to LZ4 and zlib level 1 on the
// same inputs. Every benchmark reports bytes/s of uncompressed data; the compressors
// also report "ratio" (compressed size / input size).
//
// Names are "<operation>/<input>/<codec>", e.g. "compress/testdata_text/beatline".
// Inputs: the shader sources and glTF JSON files of the test data concatenated, a
// generated 4 MiB shader-like text, and 1 MiB of random bytes.

#include "content/StringCodec.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates every regular file under the test data whose relative path starts with "shaders/"
// or whose extension is .gltf. The paths are sorted first because the directory iterator's order
// is unspecified, so the text, and with it each ratio, comes out the same on every run.
std::string testdataText() {
    namespace fs = std::filesystem;
    const fs::path root = BEATLINE_TESTDATA_DIR;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        const std::string relative = fs::relative(path, root).generic_string();
        if (entry.is_regular_file() && (relative.rfind("shaders/", 0) == 0 || path.extension() == ".gltf"))
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An empty text would make every benchmark on this input measure nothing, so a missing test
    // data directory throws instead.
    if (text.empty()) throw std::runtime_error("no shader or glTF files under " + root.string());
    return text;
}

// GLSL-like lines with varying numbers and names, about `length` bytes.
std::string generatedText(size_t length) {
    // A fixed seed makes the generated text identical across runs, so speeds and ratios stay
    // comparable.
    std::mt19937 rng(2024);
    static const char* const names[] = {"color",  "uv",   "beat", "glow",  "offset", "ray",
                                        "normal", "fade", "tint", "pulse", "wave",   "depth"};
    static const char* const functions[] = {"mix", "smoothstep", "clamp", "pow"};
    std::string text = "#version 150\nuniform float beat;\nuniform vec2 resolution;\nout vec4 fragColor;\n";
    while (text.size() < length) {
        // The moduli 12 and 4 match the sizes of names and functions.
        const std::string a = names[rng() % 12], b = names[rng() % 12];
        text += "    vec3 " + a + std::to_string(rng() % 100) + " = " + functions[rng() % 4] + "(" + b +
                ", vec3(0." + std::to_string(rng() % 1000) + ", " + std::to_string(rng() % 17) +
                ".0, sin(beat * " + std::to_string(rng() % 64) + ".25)), " + a + ".x);\n";
        // About one line in twelve closes a function and opens another, adding the repeated
        // boilerplate that real shader sources have.
        if (rng() % 12 == 0)
            text += "    fragColor = vec4(" + a + ", 1.0);\n}\n\nvoid effect" + std::to_string(rng() % 1000) +
                    "(vec2 uv) {\n";
    }
    // The loop stops only after the line that crosses `length`, so this trims the overshoot; 4 <<
    // 20 gives exactly 4194304 bytes.
    text.resize(length);
    return text;
}

std::string randomBytes(size_t length) {
    // Uniform random bytes leave no repetition for any codec to find, the far end from the two
    // text inputs.
    std::mt19937_64 rng(99);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = char(rng() & 0xFF);
    return bytes;
}

// Builds each named input on first use and keeps it for the whole process, so every benchmark on
// an input shares one string and pays for building it once. Returned references stay valid because
// std::map never moves its elements on later insertions. Any name other than the two text inputs
// yields the 1 MiB of random bytes.
const std::string& input(const std::string& name) {
    static std::map<std::string, std::string> cache;
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    std::string data;
    if (name == "testdata_text")
        data = testdataText();
    else if (name == "generated_4MiB")
        data = generatedText(4 << 20);
    else
        data = randomBytes(1 << 20);
    return cache.emplace(name, std::move(data)).first->second;
}

const uint8_t* bytesOf(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Bytes per second come from iterations times the uncompressed size; the ratio uses the size from
// the last iteration and divides by at least 1, so an empty input cannot divide by zero.
void finish(benchmark::State& state, size_t inputSize, size_t compressedSize) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inputSize));
    state.counters["ratio"] = double(compressedSize) / double(std::max<size_t>(inputSize, 1));
}

// --- Beatline codec

void beatlineCompress(benchmark::State& state, const std::string& name) {
    const std::string& data = input(name);
    size_t compressedSize = 0;
    for (auto _ : state) {
        // compressText returns a fresh vector, so its allocation is part of each timed call.
        Bytes out = beatline::compressText(bytesOf(data), data.size());
        compressedSize = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, data.size(), compressedSize);
}

void beatlineDecompress(benchmark::State& state, const std::string& name) {
    const std::string& data = input(name);
    const Bytes compressed = beatline::compressText(bytesOf(data), data.size());
    // The round trip is checked once, before timing, so a codec that returns wrong data is
    // reported as an error rather than as a speed.
    if (beatline::decompressText(compressed) != data) {
        state.SkipWithError("round trip failed");
        return;
    }
    for (auto _ : state) {
        std::string out = beatline::decompressText(compressed.data(), compressed.size());
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, data.size(), compressed.size());
}

void beatlineScramble(benchmark::State& state, const std::string& name) {
    // A copy, since scrambleBytes rewrites the bytes in place; each iteration scrambles the
    // previous iteration's output, and ClobberMemory keeps those writes from being optimized away.
    std::string data = input(name);
    for (auto _ : state) {
        beatline::scrambleBytes(reinterpret_cast<uint8_t*>(data.data()), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// --- LZ4

void lz4Compress(benchmark::State& state, const std::string& name) {
    const std::string& data = input(name);
    // LZ4_compressBound is the worst-case output size, so compression into this buffer never runs
    // out of room.
    std::vector<char> out(size_t(LZ4_compressBound(int(data.size()))));
    int compressedSize = 0;
    for (auto _ : state) {
        compressedSize = LZ4_compress_default(data.data(), out.data(), int(data.size()), int(out.size()));
        benchmark::DoNotOptimize(compressedSize);
        benchmark::ClobberMemory();
    }
    finish(state, data.size(), size_t(compressedSize));
}

void lz4Decompress(benchmark::State& state, const std::string& name) {
    const std::string& data = input(name);
    std::vector<char> compressed(size_t(LZ4_compressBound(int(data.size()))));
    // Shrunk to the size LZ4 actually produced, so decompression is given the exact compressed
    // length.
    compressed.resize(size_t(
        LZ4_compress_default(data.data(), compressed.data(), int(data.size()), int(compressed.size()))));
    // The output buffer is allocated once, outside the loop: LZ4 at its fastest, while
    // decompressText also allocates and clears its result on every call.
    std::string out(data.size(), '\0');
    for (auto _ : state) {
        const int n =
            LZ4_decompress_safe(compressed.data(), out.data(), int(compressed.size()), int(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, data.size(), compressed.size());
}

// --- zlib level 1

void zlibCompress(benchmark::State& state, const std::string& name) {
    const std::string& data = input(name);
    std::vector<Bytef> out(compressBound(uLong(data.size())));
    uLongf compressedSize = 0;
    for (auto _ : state) {
        // compress2 reads this as the buffer's capacity and overwrites it with the compressed
        // size, so it is reset before every call; otherwise the second call would see the previous
        // output size as its room.
        compressedSize = uLongf(out.size());
        compress2(out.data(), &compressedSize, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, data.size(), size_t(compressedSize));
}

void zlibDecompress(benchmark::State& state, const std::string& name) {
    const std::string& data = input(name);
    std::vector<Bytef> compressed(compressBound(uLong(data.size())));
    uLongf compressedSize = uLongf(compressed.size());
    compress2(compressed.data(), &compressedSize, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), 1);
    std::string out(data.size(), '\0'); // allocated once, as for LZ4
    for (auto _ : state) {
        // Reset for the same reason: uncompress takes the capacity in and gives the decompressed
        // length back.
        uLongf outSize = uLongf(out.size());
        uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize, compressed.data(), compressedSize);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, data.size(), size_t(compressedSize));
}

// Registers seven operations for each of three inputs, 21 benchmarks named operation/input/codec,
// each function receiving the input name as its extra argument.
bool registerCodecBenchmarks() {
    using Function = void (*)(benchmark::State&, const std::string&);
    struct Entry {
        const char* operation;
        const char* codec;
        Function function;
    };
    const Entry entries[] = {
        {"compress", "beatline", beatlineCompress}, {"compress", "lz4", lz4Compress},
        {"compress", "zlib1", zlibCompress},        {"decompress", "beatline", beatlineDecompress},
        {"decompress", "lz4", lz4Decompress},       {"decompress", "zlib", zlibDecompress},
        {"scramble", "beatline", beatlineScramble},
    };
    for (const std::string inputName : {"testdata_text", "generated_4MiB", "random_1MiB"}) {
        for (const Entry& entry : entries) {
            const std::string name = std::string(entry.operation) + "/" + inputName + "/" + entry.codec;
            benchmark::RegisterBenchmark(name.c_str(), entry.function, inputName)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}

// Runs the registration during static initialization, before main, so the benchmark library
// already holds these benchmarks when it runs; nothing reads the flag itself.
[[maybe_unused]] const bool registered = registerCodecBenchmarks();

} // namespace
