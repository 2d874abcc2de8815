#pragma once

#include "content/Json.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace beatline::tool {

// What an editor request gets back: a status, a body and its type.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// An answer {"error": message} with `status`.
Answer errorAnswer(int status, const std::string& message);

// Where the native window is in the production, as the editor's transport sets it.
struct Transport {
    bool playing = false;
    double beat = 0.0;                             // where the clock stood at `since`
    std::optional<std::pair<double, double>> loop; // [a, b), b > a
};

// The pixels of one rendered frame: RGBA8, bottom row first as GL reads them.
struct FramePixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// One editing session of a project folder. Everything that touches SDL, GL, the mixer or
// the project's files runs on one thread of its own (the stage thread): the HTTP
// handlers, which run on the server's workers, hand it jobs and wait for their answers.
// That thread owns the native window when there is one, a hidden context for frames and
// checks otherwise, and the document the editor holds.
class EditorSession {
  public:
    struct Options {
        std::filesystem::path projectDir;
        bool window = true; // open the native preview window when a display exists
    };

    // Reads PROJECT_DIR/project.json and starts the stage thread. Throws ContentError when
    // the project folder or its document cannot be read.
    explicit EditorSession(Options options);
    ~EditorSession();
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    Answer project();
    // `body` is a whole project document.
    Answer putProject(const std::string& body);
    Answer check();
    Answer status();
    Answer reload();
    Answer analysis();
    Answer music();
    Answer transport();
    Answer putTransport(const std::string& body);
    // The frame at `beat`, `width` x `height` (each 1 to 4096), as PNG.
    Answer frame(double beat, int width, int height);

    // The pixels the frame endpoint encodes, without the encoding (for the benchmark).
    std::optional<FramePixels> framePixels(double beat, int width, int height, std::string& error);

    // How many documents the editor has held, and which of them the window drew last.
    uint64_t documentVersion() const { return documentVersion_.load(); }
    uint64_t shownVersion() const { return shownVersion_.load(); }
    bool windowOpen() const { return windowOpen_.load(); }

    // The stage thread's state; defined in the source, where its helpers take it.
    struct Stage;

  private:
    // Runs `job` on the stage thread and waits for it.
    void onStage(std::function<void(Stage&)> job);
    void stageMain();

    Options options_;
    std::unique_ptr<Stage> stage_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::atomic<uint64_t> documentVersion_{1};
    std::atomic<uint64_t> shownVersion_{0};
    std::atomic<bool> windowOpen_{false};
    std::thread thread_;
};

// RGBA8 bottom-up pixels as an opaque PNG, top row first; fast compression, since the
// editor asks for frames as its cursor moves.
std::string encodePng(const FramePixels& frame);

} // namespace beatline::tool
