// The editor's two speed goals, on the example production under Xvfb:
//  - the frame endpoint (HTTP request, drawing, read-back, PNG) against the same frame's
//    draw and read-back alone on the editor's stage thread, in the same run;
//  - an edit's way from the PUT to the first window frame drawn with it.
// `make bench-editor` runs them and prints the ratio.
#include "tools/EditorSecurity.h"
#include "tools/EditorServer.h"
#include "tools/EditorSession.h"

#include "content/Json.h"
#include "content/Log.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace beatline {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::filesystem::path example() {
    return std::filesystem::path(BEATLINE_SOURCE_DIR) / "examples/showcase";
}

// A copy of the example, since edits are saved.
std::filesystem::path exampleCopy() {
    const auto copy = std::filesystem::temp_directory_path() / "beatline-editor-bench";
    std::filesystem::remove_all(copy);
    std::filesystem::copy(example(), copy, std::filesystem::copy_options::recursive);
    return copy;
}

// The beats the frames are drawn at: across the production (2D, text, the 3D stage and
// the finale), never the same twice in a row. Both frame benchmarks draw exactly these,
// so their times compare the same frames.
constexpr int kFrameBeats = 30;
double beatOf(int64_t i) {
    return 8.0 + double(i % kFrameBeats) * 5.3;
}

void EditorFrameDrawAndReadBack(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    tool::EditorSession session({example(), false});
    std::string error;
    if (!session.framePixels(0.0, kWidth, kHeight, error)) return state.SkipWithError(error.c_str());
    int64_t i = 0;
    for (auto _ : state) {
        const auto frame = session.framePixels(beatOf(i++), kWidth, kHeight, error);
        benchmark::DoNotOptimize(frame->rgba.data());
    }
}
BENCHMARK(EditorFrameDrawAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrameBeats);

void EditorFrameEndpoint(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    tool::EditorSession session({example(), false});
    tool::EditorServer server(session, 0, tool::makeToken());
    std::thread serving([&] { server.serve(); });
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(300, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + server.token()}};
    const auto path = [](double beat) {
        return "/api/frame?beat=" + std::to_string(beat) + "&width=" + std::to_string(kWidth) +
               "&height=" + std::to_string(kHeight);
    };
    const auto first = client.Get(path(0.0), auth);
    if (!first || first->status != 200) {
        server.stop();
        serving.join();
        return state.SkipWithError("the frame endpoint does not answer 200");
    }
    int64_t i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto answer = client.Get(path(beatOf(i++)), auth);
        bytes += answer->body.size();
    }
    state.counters["png_kB"] = double(bytes) / 1000.0 / double(state.iterations());
    server.stop();
    serving.join();
}
BENCHMARK(EditorFrameEndpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrameBeats);

// From sending the PUT to the window having drawn a frame of that document; the PUT's
// answer (after the check and the save) comes later and is not counted.
void EditorEditToWindow(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    const auto project = exampleCopy();
    tool::EditorSession session({project, true});
    if (!session.windowOpen()) return state.SkipWithError("no window (no display?)");
    tool::EditorServer server(session, 0, tool::makeToken());
    std::thread serving([&] { server.serve(); });
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(300, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + server.token()}};
    Json document = Json::parse(client.Get("/api/project", auth)->body);
    client.Put("/api/transport", auth, R"({"playing": false, "beat": 40})", "application/json");
    int64_t i = 0;
    for (auto _ : state) {
        // A change the demo maker makes all the time: an event moved by a beat.
        document["events"][0]["start_beat"] = double(i++ % 2);
        const std::string body = document.dump();
        const uint64_t before = session.documentVersion();
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point shown;
        std::thread watcher([&] {
            // Polled, not spun: a spinning thread would take one of the cores the
            // stage thread and the X server need.
            while (session.shownVersion() <= before)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            shown = std::chrono::steady_clock::now();
        });
        const auto answer = client.Put("/api/project", auth, body, "application/json");
        watcher.join();
        if (!answer || answer->status != 200) {
            state.SkipWithError("the PUT failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
    server.stop();
    serving.join();
    std::filesystem::remove_all(project);
}
BENCHMARK(EditorEditToWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

} // namespace
} // namespace beatline
