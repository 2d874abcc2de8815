// Loading a large package next to reading the same file with one plain read.
//
// A package of 16 data blobs of 16 MiB (256 MiB) behind a 1 MiB stand-in player is
// generated once into the build folder. Each iteration reads it both ways from the
// system's file cache:
//   plain: open, one read(2) loop into an uninitialised buffer of the file's size;
//   load:  what the player does: map the file, find the package, read the Demo.
// Counters: plain_MBps and load_MBps (file bytes per second of wall time), ratio =
// load / plain (goal >= 0.8), cpu_ratio = the same ratio in thread CPU time; peak_MiB = the highest resident
// memory during the load above the resident memory before it, and peak_ratio = peak_MiB / package MiB (goal
// <= 1.1).

#include "content/Data.h"
#include "content/MappedFile.h"
#include "content/PackageStream.h"
#include "content/PackageTrailer.h"
#include "content/WholeFile.h"
#include "production/Demo.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

constexpr size_t kBlobCount = 16;
constexpr size_t kBlobBytes = size_t(16) << 20;

std::string packagePath() {
    return std::string(BEATLINE_BINARY_DIR) + "/package-load-bench.playable";
}

void writePackageOnce(const std::string& path) {
    if (std::filesystem::exists(path)) return;
    beatline::Demo demo;
    std::mt19937_64 rng(16);
    for (size_t i = 0; i < kBlobCount; ++i) {
        auto data = std::make_unique<beatline::Data>();
        data->name = "resources/blob" + std::to_string(i) + ".bin";
        data->buffer->bytes.resize(kBlobBytes);
        for (size_t at = 0; at < kBlobBytes; at += 8) {
            const uint64_t value = rng();
            std::memcpy(data->buffer->bytes.data() + at, &value, 8);
        }
        demo.datas.push_back(std::move(data));
    }
    beatline::PackageOut out;
    demo.toBinary(out);
    demo.datas.clear();
    std::vector<uint8_t> playable(size_t(1) << 20, 0x90);
    beatline::appendPackage(playable, out.bytes);
    const std::string partial = path + ".partial";
    beatline::writeWholeFile(partial, playable.data(), playable.size());
    std::filesystem::rename(partial, path);
}

// "VmRSS" or "VmHWM" of this process, in KiB.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Makes VmHWM start again from the current resident size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

size_t plainRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(size)]);
    size_t done = 0;
    while (done < size_t(size)) {
        const ssize_t got = ::read(fd, buffer.get() + done, size_t(size) - done);
        if (got <= 0) break;
        done += size_t(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
    return done;
}

size_t loadDemo(const std::string& path, long& peakKiB) {
    const long before = statusKiB("VmRSS");
    resetPeak();
    size_t blobs = 0;
    {
        const beatline::MappedFile file(path);
        const auto span = beatline::findAppendedPackage(file.data(), file.size());
        if (!span) throw std::runtime_error("no package in " + path);
        beatline::PackageIn in(file, span->offset, span->size);
        const beatline::Demo demo(in, beatline::LoadingProgress());
        for (const auto& data : demo.datas)
            blobs += data->buffer->bytes.size();
        peakKiB = statusKiB("VmHWM") - before;
    }
    return blobs;
}

void PackageLoadVsPlainRead(benchmark::State& state) {
    const std::string path = packagePath();
    writePackageOnce(path);
    const double fileBytes = double(std::filesystem::file_size(path));
    plainRead(path); // into the file cache
    double plainSeconds = 0, loadSeconds = 0;
    long peakKiB = 0;
    double plainCpu = 0, loadCpu = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuSeconds();
        const size_t plain = plainRead(path);
        const auto t1 = Clock::now();
        const double c1 = threadCpuSeconds();
        long peak = 0;
        const size_t loaded = loadDemo(path, peak);
        const auto t2 = Clock::now();
        const double c2 = threadCpuSeconds();
        if (plain != size_t(fileBytes) || loaded != kBlobCount * kBlobBytes) {
            state.SkipWithError("short read");
            break;
        }
        plainSeconds += std::chrono::duration<double>(t1 - t0).count();
        loadSeconds += std::chrono::duration<double>(t2 - t1).count();
        plainCpu += c1 - c0;
        loadCpu += c2 - c1;
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        peakKiB = std::max(peakKiB, peak);
    }
    // On a shared machine the wall clock also counts waiting for a core; the thread's
    // CPU time (user and kernel: copies and page faults) does not.
    state.counters["cpu_ratio"] = plainCpu / loadCpu;
    const double iterations = double(state.iterations());
    const double plainMBps = fileBytes * iterations / plainSeconds / 1e6;
    const double loadMBps = fileBytes * iterations / loadSeconds / 1e6;
    const double packageMiB = double(kBlobCount * kBlobBytes) / double(1 << 20);
    state.counters["plain_MBps"] = plainMBps;
    state.counters["load_MBps"] = loadMBps;
    state.counters["ratio"] = loadMBps / plainMBps;
    state.counters["peak_MiB"] = double(peakKiB) / 1024.0;
    state.counters["peak_ratio"] = double(peakKiB) / 1024.0 / packageMiB;
    state.SetBytesProcessed(int64_t(fileBytes * iterations));
}
BENCHMARK(PackageLoadVsPlainRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
