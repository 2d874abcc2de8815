// The editor's speed goals, on the example production under Xvfb:
//  - the frame endpoint (HTTP request, drawing, read-back, PNG) against the same frame's
//    draw and read-back alone on the editor's stage thread, in the same run;
//  - an edit's way from the PUT to the first window frame drawn with it;
//  - an edit's way from the PUT to the page's preview (the PUT, then the frame at the
//    preview's size), against the draw and read-back of that frame alone;
//  - /api/status while a 1280x720 frame renders, against the frame's own time.
// `make bench-editor` runs them and prints the ratio.
#include "tools/editor/EditorSecurity.h"
#include "tools/editor/EditorServer.h"
#include "tools/editor/EditorSession.h"

#include "content/Json.h"
#include "content/Log.h"
#include "content/SideFileMemo.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace beatline {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::filesystem::path example() {
    return std::filesystem::path(BEATLINE_SOURCE_DIR) / "examples/showcase";
}

// A copy of the example, since edits are saved.
// A copy to edit, as old as a maker's files: the editor keeps what it made from side files
// only once they have settled (SideFileMemo), which files copied a moment ago have not.
std::filesystem::path exampleCopy() {
    const auto copy = std::filesystem::temp_directory_path() / "beatline-editor-bench";
    std::filesystem::remove_all(copy);
    std::filesystem::copy(example(), copy, std::filesystem::copy_options::recursive);
    std::this_thread::sleep_for(SideFileMemo::kSettleTime);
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
    const tool::FrameOutcome first = session.framePixels(0.0, kWidth, kHeight);
    if (first.failure) return state.SkipWithError(first.failure->message.c_str());
    int64_t i = 0;
    for (auto _ : state) {
        const tool::FrameOutcome frame = session.framePixels(beatOf(i++), kWidth, kHeight);
        benchmark::DoNotOptimize(frame.pixels->rgba.data());
    }
}
BENCHMARK(EditorFrameDrawAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrameBeats);

// The editor's server on a thread of its own until the benchmark's scope ends.
struct ServedEditor {
    explicit ServedEditor(tool::EditorSession& session)
        : server(session, 0, tool::makeToken()), serving([this] { server.serve(); }) {}
    ~ServedEditor() {
        server.stop();
        serving.join();
    }
    tool::EditorServer server;
    std::thread serving;
};

void EditorFrameEndpoint(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    tool::EditorSession session({example(), false});
    ServedEditor served(session);
    tool::EditorServer& server = served.server;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(300, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + server.token()}};
    const auto path = [](double beat) {
        return "/api/frame?beat=" + std::to_string(beat) + "&width=" + std::to_string(kWidth) +
               "&height=" + std::to_string(kHeight);
    };
    const auto first = client.Get(path(0.0), auth);
    if (!first || first->status != 200) {
        return state.SkipWithError("the frame endpoint does not answer 200");
    }
    int64_t i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto answer = client.Get(path(beatOf(i++)), auth);
        bytes += answer->body.size();
    }
    state.counters["png_kB"] = double(bytes) / 1000.0 / double(state.iterations());
}
BENCHMARK(EditorFrameEndpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrameBeats);

// From sending the PUT to the window having drawn a frame of that document; the PUT's
// answer (after the check and the save) comes later and is not counted.
void EditorEditToWindow(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    const auto project = exampleCopy();
    tool::EditorSession session({project, true});
    if (!session.windowOpen()) return state.SkipWithError("no window (no display?)");
    ServedEditor served(session);
    tool::EditorServer& server = served.server;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(300, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + server.token()}, {"If-Match", "*"}};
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
    std::filesystem::remove_all(project);
}
BENCHMARK(EditorEditToWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

constexpr int kPreviewWidth = 480; // the page's preview
constexpr int kPreviewHeight = 270;

void EditorPreviewDrawAndReadBack(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    tool::EditorSession session({example(), false});
    const tool::FrameOutcome first = session.framePixels(40.0, kPreviewWidth, kPreviewHeight);
    if (first.failure) return state.SkipWithError(first.failure->message.c_str());
    int64_t i = 0;
    for (auto _ : state) {
        const tool::FrameOutcome frame =
            session.framePixels(40.0 + double(i++ % 2) * 0.25, kPreviewWidth, kPreviewHeight);
        benchmark::DoNotOptimize(frame.pixels->rgba.data());
    }
}
BENCHMARK(EditorPreviewDrawAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// From sending the PUT to the preview's PNG arriving: the page's own order (save, then the
// frame at the cursor).
void EditorEditToPreview(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    const auto project = exampleCopy();
    tool::EditorSession session({project, false});
    ServedEditor served(session);
    tool::EditorServer& server = served.server;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(300, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + server.token()}, {"If-Match", "*"}};
    Json document = Json::parse(client.Get("/api/project", auth)->body);
    const std::string frame = "/api/frame?beat=40&width=" + std::to_string(kPreviewWidth) +
                              "&height=" + std::to_string(kPreviewHeight);
    client.Get(frame, auth);
    int64_t i = 0;
    for (auto _ : state) {
        document["events"][0]["start_beat"] = double(i++ % 2);
        const auto start = std::chrono::steady_clock::now();
        const auto saved = client.Put("/api/project", auth, document.dump(), "application/json");
        const auto preview = client.Get(frame, auth);
        const auto end = std::chrono::steady_clock::now();
        if (!saved || saved->status != 200 || !preview || preview->status != 200) {
            state.SkipWithError("the PUT or the frame failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::filesystem::remove_all(project);
}
BENCHMARK(EditorEditToPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// /api/status asked while a 1280x720 frame renders; the frame's own time is a counter, so
// the report shows how much of it a status request used to wait.
void EditorStatusDuringFrame(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    tool::EditorSession session({example(), false});
    ServedEditor served(session);
    tool::EditorServer& server = served.server;
    const httplib::Headers auth = {{"Authorization", "Bearer " + server.token()}};
    const auto path = [](double beat) {
        return "/api/frame?beat=" + std::to_string(beat) + "&width=" + std::to_string(kWidth) +
               "&height=" + std::to_string(kHeight);
    };
    httplib::Client warm("127.0.0.1", server.port());
    warm.set_read_timeout(300, 0);
    warm.Get(path(0.0), auth);
    int64_t i = 0;
    double frameSeconds = 0.0;
    for (auto _ : state) {
        const double beat = beatOf(i++);
        std::chrono::steady_clock::time_point frameDone;
        const auto frameStart = std::chrono::steady_clock::now();
        std::thread drawing([&] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_read_timeout(300, 0);
            client.Get(path(beat), auth);
            frameDone = std::chrono::steady_clock::now();
        });
        // Well inside the frame's drawing (a frame takes hundreds of milliseconds here).
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        httplib::Client client("127.0.0.1", server.port());
        const auto start = std::chrono::steady_clock::now();
        const auto status = client.Get("/api/status", auth);
        const auto end = std::chrono::steady_clock::now();
        drawing.join();
        if (!status || status->status != 200) {
            state.SkipWithError("/api/status failed");
            break;
        }
        frameSeconds += std::chrono::duration<double>(frameDone - frameStart).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["frame_ms"] = frameSeconds * 1000.0 / double(state.iterations());
}
BENCHMARK(EditorStatusDuringFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// The process's resident memory at its peak while 40 frame requests of 1920x1080 (from 8
// clients at once, at different beats) come in, against its memory before them.
void EditorFrameBurstMemory(benchmark::State& state) {
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    tool::EditorSession session({example(), false});
    ServedEditor served(session);
    tool::EditorServer& server = served.server;
    const httplib::Headers auth = {{"Authorization", "Bearer " + server.token()}};
    const auto residentMiB = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
        return 0.0;
    };
    const auto currentMiB = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
        return 0.0;
    };
    httplib::Client warm("127.0.0.1", server.port());
    warm.set_read_timeout(300, 0);
    warm.Get("/api/frame?beat=1&width=64&height=36", auth);
    const double before = currentMiB();
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak counts from here
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c)
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", server.port());
                client.set_read_timeout(300, 0);
                for (int k = 0; k < 5; ++k)
                    client.Get("/api/frame?beat=" + std::to_string(8 + c * 10 + k) +
                                   "&width=1920&height=1080",
                               auth);
            });
        for (auto& client : clients)
            client.join();
    }
    state.counters["before_MiB"] = before;
    state.counters["peak_MiB"] = residentMiB();
}
BENCHMARK(EditorFrameBurstMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace beatline
