#pragma once

#include "tools/FileStamps.h"
#include "tools/FramePng.h"
#include "tools/editor/EditorAnswer.h"
#include "tools/editor/PreviewWindow.h"

#include "audio/MusicChunk.h"
#include "content/Json.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace beatline::tool {

// A drawn frame (shared by every request it answered) or why there is none.
struct FrameOutcome {
    std::shared_ptr<const FramePixels> pixels;
    std::optional<Failure> failure;
    double beat = 0.0;     // the beat drawn: a newer request for the same size may have replaced ours
    uint64_t revision = 0; // the preview revision it shows
};

// The music's bytes as the page plays them.
struct MusicFile {
    std::shared_ptr<const std::string> bytes;
    std::string contentType;
};

// One editing session of a project folder.
//
// The document, its version, the transport, the last check and the compile results are
// held state: requests read and change them under a lock and are answered at once. What
// needs SDL, GL or the mixer (the native window, still frames, checks that compile the
// programs) runs on one thread of its own, the stage thread, which picks up every new
// revision of the held state by itself. Only frames, a PUT of the project (which answers
// with the check of what it saved) and opening the window wait for that thread.
class EditorSession {
  public:
    struct Options {
        std::filesystem::path projectDir;
        bool window = true; // open the native preview window when a display exists
    };

    // Reads PROJECT_DIR/project.json, removes what a killed save left beside it and starts
    // the stage thread. Throws ContentError when the project folder or its document cannot
    // be read.
    explicit EditorSession(Options options);
    ~EditorSession();
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    Answer project();
    // `body` is a whole project document; `ifMatch` the request's If-Match, if any.
    Answer putProject(const std::string& body, const std::optional<std::string>& ifMatch);
    // The last check's messages; with `version`, waits (a bounded time) until that
    // version's check has run, when it is the one held.
    Answer check(const std::optional<std::string>& version = {});
    Answer status();
    Answer reload();
    Answer analysis();
    std::optional<MusicFile> music(std::optional<Failure>& failure);
    Answer transport();
    Answer putTransport(const std::string& body);
    // Opens the native window again after its user closed it.
    Answer openWindow();
    // The frame at `beat`, `width` x `height`, as PNG.
    Answer frame(double beat, int width, int height);

    // The pixels the frame endpoint encodes, without the encoding (for the benchmark).
    FrameOutcome framePixels(double beat, int width, int height);

    // The largest frame the editor draws: 1920 x 1080 pixels, or the window's when larger.
    int64_t maxFramePixels() const;

    // How many revisions the editor has held, and which of them the window drew last.
    uint64_t documentVersion() const;
    uint64_t shownVersion() const { return shownRevision_.load(); }
    bool windowOpen() const { return windowOpen_.load(); }

    // The stage thread's state; defined in EditorStage.cpp, where its helpers take it.
    struct Stage;

    // What the editor holds; guarded by heldMutex_.
    struct Held {
        Json document;
        std::string version;   // versionTag of the document as the editor writes it
        uint64_t revision = 1; // bumped by every change the previews must show
        FileStamp documentStamp;
        // The stage's last check: of which revision, its messages and each program's result.
        uint64_t checkedRevision = 0;
        Json messages = Json::array();
        Json programs = Json::array();
        TransportState transport;
        uint64_t transportChange = 0; // bumped by every PUT of the transport
        bool closing = false;         // the session ends: nobody waits for a check any more
    };

  private:
    void stageMain();
    // Runs `job` on the stage thread and waits for it.
    void onStage(std::function<void(Stage&)> job);
    // Wakes the stage thread to pick up a new held revision.
    void nudgeStage();
    // project.json on disk (read now) compared with what the editor holds; under heldMutex_.
    struct DiskView {
        bool changed = false;
        std::string version;
        std::optional<Json> document;
        std::string error;
    };
    DiskView diskView();
    // Holds `document` at `version` as the newest revision; under heldMutex_.
    void adopt(Json document, std::string version);

    Options options_;
    std::unique_ptr<Stage> stage_;

    mutable std::mutex heldMutex_;
    std::condition_variable checked_;
    Held held_;

    // The stage thread's queue: jobs and frame orders, one waiting order per size.
    struct FrameOrder {
        double beat = 0.0;
        std::promise<FrameOutcome> done;
        std::shared_future<FrameOutcome> result;
    };
    std::mutex stageMutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> jobs_;
    std::map<std::pair<int, int>, std::shared_ptr<FrameOrder>> waitingFrames_;
    bool nudged_ = false;
    bool stopping_ = false;
    std::thread thread_;

    // The last frame's PNG, so asking again for the same picture draws nothing.
    struct EncodedFrame {
        uint64_t revision = 0;
        double beat = 0.0;
        int width = 0;
        int height = 0;
        std::shared_ptr<const std::string> png;
    };
    std::mutex encodeMutex_;
    EncodedFrame lastFrame_;

    std::mutex musicMutex_;
    std::mutex decodeMutex_; // one decoding at a time, outside musicMutex_
    struct CachedMusic {
        std::string key;
        std::shared_ptr<const std::string> bytes;
        std::optional<Json> overview;
        std::shared_ptr<const DecodedMusic> decoded; // null when it does not decode
        bool decodeTried = false;
    } music_;
    // The music of `document`, decoded; null when there is none or it does not decode.
    std::shared_ptr<const DecodedMusic> decodedMusic(const Json& document);
    std::optional<MusicFile> musicOf(const Json& document, std::optional<Failure>& failure);
    // The mixer's format, for decoding; set by the stage thread before the first request.
    AudioFormat audio_;
    bool audioOpen_ = false;

    std::atomic<uint64_t> shownRevision_{0};
    std::atomic<bool> windowOpen_{false};
    std::atomic<int64_t> windowPixels_{0};
    // Draws one frame on the stage thread.
    FrameOutcome drawFrame(Stage& stage, double beat, int width, int height);
    // Opens the native window on the stage thread, or says why it could not.
    std::optional<Failure> showWindow(Stage& stage);
};

} // namespace beatline::tool
