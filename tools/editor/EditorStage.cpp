// The editor's stage thread: the native window, still frames and the checks that compile
// the programs, each new revision of the held document picked up by itself.
#include "tools/editor/EditorSession.h"

#include "tools/Check.h"
#include "tools/editor/AtomicSave.h"
#include "tools/editor/ProjectEdits.h"

#include "app/Player.h"
#include "audio/MusicChunk.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "content/SideFileMemo.h"
#include "content/SideFiles.h"
#include "content/SystemError.h"
#include "platform/HiddenGlContext.h"
#include "platform/SdlPlatform.h"
#include "production/ProjectFormat.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

namespace beatline::tool {

namespace {

// How often side files on disk are compared with what the previews were built from.
constexpr auto kWatchInterval = std::chrono::milliseconds(500);
// The window's frame pacing when the driver does not wait for the display.
constexpr auto kFrameInterval = std::chrono::microseconds(16667);
// An edit is checked once the edits after it have paused this long: the frames a drag
// asks for come first, and a revision the next edit overtakes is never checked.
constexpr auto kCheckDelay = std::chrono::milliseconds(150);
// ...and at the latest this long after it was taken, however busy the frames keep the stage.
constexpr auto kCheckAtLatest = std::chrono::seconds(1);
// Frames up to this many pixels are drawn whatever the window's size.
constexpr int64_t kFramePixelsAlways = 1920 * 1080;

// Form findings name their place by pointer; the others by the object they are about.
Json messagesOf(const std::vector<Finding>& findings) {
    Json messages = Json::array();
    for (const Finding& finding : findings) {
        const bool placed = !finding.pointer.empty() || finding.kind == FindingKind::Form;
        const std::string text =
            placed || finding.object.empty() ? finding.message : finding.object + ": " + finding.message;
        messages.push_back({{"severity", finding.error() ? "error" : "warning"},
                            {"pointer", finding.pointer},
                            {"text", text}});
    }
    return messages;
}

// Each program's compile result, its messages at the file and line they were traced to
// (the step's own file when they name none).
Json programsOf(const std::vector<ProgramCompile>& programs) {
    Json list = Json::array();
    for (const ProgramCompile& program : programs) {
        Json messages = Json::array();
        const auto add = [&](const StepResult& step, const std::string& file) {
            for (const CompileMessage& message : step.messages) {
                const bool error = message.severity == CompileSeverity::Error;
                messages.push_back({{"file", message.file.empty() ? file : message.file},
                                    {"line", message.line},
                                    {"severity", error ? "error" : "warning"},
                                    {"text", message.body}});
            }
        };
        add(program.result.vertex, program.vertexFile);
        add(program.result.fragment, program.program);
        add(program.result.link, program.program);
        list.push_back({{"program", program.program}, {"ok", program.result.ok()}, {"messages", messages}});
    }
    return list;
}

} // namespace

struct EditorSession::Stage {
    std::filesystem::path projectDir;
    Json document;         // the held document as the stage last took it
    uint64_t revision = 0; // its revision
    uint64_t checkedRevision = 0;
    SteadyClock::time_point revisionTaken = SteadyClock::now();
    FileStamps sideFiles; // what the previews were built from
    SteadyClock::time_point lastWatch = SteadyClock::now();
    uint64_t transportChange = 0;

    bool haveDisplay = false;
    std::string noDisplayReason;
    std::unique_ptr<HiddenGlContext> utility; // for checks: a context is current while compiling
    std::unique_ptr<SdlAudioOutput> output;   // the window's music and samples play here
    AudioFormat audio;                        // the output's, or the player's when none opened
    std::unique_ptr<Surface> frames;
    std::unique_ptr<PreviewWindow> window;
    // What the previews and the checks made from side files: an edit to the document
    // parses no model again whose files did not change.
    std::shared_ptr<SideFileMemo> sideFileMemo = std::make_shared<SideFileMemo>();

    PreviewSource source() const { return {projectDir, document, revision, audio, sideFileMemo}; }
};

// ---------------------------------------------------------------------------------------
// Construction and the thread

EditorSession::EditorSession(Options options) : options_(std::move(options)) {
    const auto path = options_.projectDir / SideFiles::kProjectDocument;
    if (!std::filesystem::is_directory(options_.projectDir))
        throw ContentError(options_.projectDir.string() + " is not a project folder");
    if (!std::filesystem::is_regular_file(path))
        throw ContentError("No project.json in " + options_.projectDir.string());
    for (const std::string& name : removeSaveLeftovers(path))
        logFormat(LogLevel::Info, "tool", "Removed %s, left by a save that did not finish", name.c_str());
    DiskDocument disk = readDiskDocument(path);
    if (!disk.document) throw ContentError(disk.error);
    adopt(std::move(*disk.document), disk.version);
    stage_ = std::make_unique<Stage>();
    stage_->projectDir = options_.projectDir;
    thread_ = std::thread([this] { stageMain(); });
    // The thread takes its first job once SDL, GL and the mixer are set up and the document
    // is checked.
    onStage([](Stage&) {});
}

EditorSession::~EditorSession() {
    {
        std::lock_guard lock(stageMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void EditorSession::onStage(std::function<void(Stage&)> job) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(stageMutex_);
        if (stopping_) throw SystemError("stage thread", "The editor is closing");
        jobs_.push_back([&] {
            try {
                job(*stage_);
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    }
    wake_.notify_all();
    finished.get();
}

void EditorSession::nudgeStage() {
    {
        std::lock_guard lock(stageMutex_);
        nudged_ = true;
    }
    wake_.notify_all();
}

uint64_t EditorSession::documentVersion() const {
    std::lock_guard lock(heldMutex_);
    return held_.revision;
}

int64_t EditorSession::maxFramePixels() const {
    return std::max(kFramePixelsAlways, windowPixels_.load());
}

namespace {

std::vector<Finding> checkDocument(EditorSession::Stage& stage, std::set<std::filesystem::path>& read,
                                   std::vector<ProgramCompile>& programs) {
    const SideFiles files(stage.projectDir, stage.sideFileMemo);
    if (stage.utility) SDL_GL_MakeCurrent(stage.utility->window(), stage.utility->context());
    std::vector<Finding> findings = formFindings(stage.document);
    // The music is decoded again only when its file changed: no edit in the page changes it.
    const auto judgeMusic = [&](const Demo& demo) { return *musicVerdictOf(stage.document, demo, files); };
    const std::vector<Finding> rest =
        findingsOf([&] { return readDocument(stage.document, files); }, stage.haveDisplay,
                   stage.noDisplayReason, &programs, judgeMusic);
    findings.insert(findings.end(), rest.begin(), rest.end());
    read = files.pathsGiven();
    return findings;
}

} // namespace

void EditorSession::stageMain() {
    Stage& stage = *stage_;
    if (!options_.window) SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS);
    TTF_Init();
    stage.output = SdlAudioOutput::open();
    if (stage.output) stage.audio = stage.output->format();
    audio_ = stage.audio;
    audioOpen_ = stage.output != nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        stage.utility = std::make_unique<HiddenGlContext>(64, 36);
        stage.haveDisplay = stage.utility->valid();
        if (!stage.haveDisplay) stage.noDisplayReason = stage.utility->error();
    } else {
        stage.noDisplayReason = std::string("no display: ") + SDL_GetError();
    }
    if (!stage.haveDisplay) stage.utility.reset();
    if (stage.haveDisplay && options_.window)
        if (const std::optional<Failure> failure = showWindow(stage))
            logFormat(LogLevel::Warning, "tool", "%s", failure->message.c_str());

    // Takes the held revision when it is newer, and the window shows it at once.
    const auto takeRevision = [&] {
        {
            std::lock_guard lock(heldMutex_);
            if (held_.revision == stage.revision) return;
            stage.document = held_.document;
            stage.revision = held_.revision;
        }
        stage.revisionTaken = SteadyClock::now();
        if (stage.window) {
            TransportState transport;
            {
                std::lock_guard lock(heldMutex_);
                transport = held_.transport;
            }
            if (drawPreviewWindow(*stage.window, stage.source(), clockOf(transport), editorNowMs()))
                shownRevision_ = stage.revision;
        }
    };
    // Checks the revision taken, which compiles every program: only once no frame waits, so
    // an edit is seen before it is checked, and a revision overtaken by the next edit is
    // never checked.
    const auto checkDue = [&] { return stage.revisionTaken + kCheckDelay; };
    const auto checkRevision = [&] {
        if (stage.checkedRevision == stage.revision || SteadyClock::now() < checkDue()) return;
        if (SteadyClock::now() < stage.revisionTaken + kCheckAtLatest) {
            std::lock_guard lock(stageMutex_);
            if (!waitingFrames_.empty() || !jobs_.empty() || nudged_) return;
        }
        stage.checkedRevision = stage.revision;
        // With a margin for file systems whose times run behind the clock by a tick.
        const int64_t started =
            systemNanoseconds() - std::chrono::nanoseconds(std::chrono::milliseconds(100)).count();
        std::set<std::filesystem::path> read;
        std::vector<ProgramCompile> programs;
        const std::vector<Finding> findings = checkDocument(stage, read, programs);
        stage.sideFiles = stampsOf(stage.projectDir, read, false);
        // A file written while the check read it may hold more than was read: it counts as
        // changed, and the next watch makes a revision of it.
        for (auto& [path, stamp] : stage.sideFiles)
            if (stamp.lastChange() >= started) stamp = FileStamp{};
        {
            std::lock_guard lock(heldMutex_);
            held_.checkedRevision = stage.revision;
            held_.messages = messagesOf(findings);
            held_.programs = programsOf(programs);
        }
        checked_.notify_all();
    };
    // Side files changed on disk make a new revision, as `play --watch` reloads them; only
    // project.json itself is the page's to reload.
    const auto watchSideFiles = [&] {
        if (SteadyClock::now() - stage.lastWatch < kWatchInterval) return;
        stage.lastWatch = SteadyClock::now();
        if (changedFiles(stage.projectDir, stage.sideFiles).empty()) return;
        stage.sideFiles.clear(); // stamped anew by the check of the new revision
        std::lock_guard lock(heldMutex_);
        ++held_.revision;
    };
    const auto drawWindow = [&] {
        const double now = editorNowMs();
        std::optional<PlaybackClock> clock;
        bool seek = false;
        {
            std::lock_guard lock(heldMutex_);
            clock = clockOf(held_.transport);
            // Past the loop's end: the held transport goes back to its start too.
            const bool wrapped = clock->wrapLoop(now);
            if (wrapped) held_.transport = transportAt(*clock, now);
            seek = wrapped || held_.transportChange != stage.transportChange;
            stage.transportChange = held_.transportChange;
        }
        if (seek) seekWindowMusic(*stage.window, *clock, now);
        if (drawPreviewWindow(*stage.window, stage.source(), *clock, now)) shownRevision_ = stage.revision;
    };
    takeRevision();

    while (true) {
        std::vector<std::function<void()>> jobs;
        {
            std::unique_lock lock(stageMutex_);
            auto wakeAt = SteadyClock::now() + (stage.window ? kFrameInterval : kWatchInterval);
            if (stage.checkedRevision != stage.revision) wakeAt = std::min(wakeAt, checkDue());
            wake_.wait_until(lock, wakeAt, [&] {
                return stopping_ || nudged_ || !jobs_.empty() || !waitingFrames_.empty();
            });
            if (stopping_) break;
            jobs.swap(jobs_);
            nudged_ = false;
        }
        for (auto& job : jobs)
            job();
        watchSideFiles();
        takeRevision();
        if (stage.window && !previewWindowEvents(*stage.window)) {
            closePreviewWindow(stage.window);
            windowOpen_ = false;
            windowPixels_ = 0;
        }
        if (stage.window) drawWindow();
        // One frame order per turn, so the window and new revisions come between frames.
        std::shared_ptr<FrameOrder> order;
        std::pair<int, int> size;
        {
            std::lock_guard lock(stageMutex_);
            if (!waitingFrames_.empty()) {
                size = waitingFrames_.begin()->first;
                order = waitingFrames_.begin()->second;
                waitingFrames_.erase(waitingFrames_.begin());
            }
        }
        if (order) {
            FrameOutcome outcome;
            try {
                outcome = drawFrame(stage, order->beat, size.first, size.second);
            } catch (const std::exception& error) {
                outcome = {nullptr, Failure{ErrorKind::Internal, error.what()}, order->beat, stage.revision};
            }
            order->done.set_value(std::move(outcome));
        }
        checkRevision();
    }
    {
        std::lock_guard lock(heldMutex_);
        held_.closing = true;
    }
    checked_.notify_all();
    // Every job and frame that came too late gets an answer instead of a hang.
    {
        std::lock_guard lock(stageMutex_);
        for (auto& job : jobs_)
            job();
        jobs_.clear();
        for (auto& [size, order] : waitingFrames_)
            order->done.set_value(
                {nullptr, Failure{ErrorKind::Closing, "the editor is closing"}, order->beat, 0});
        waitingFrames_.clear();
    }
    closePreviewWindow(stage.window);
    stage.frames.reset();
    stage.utility.reset();
    stage.output.reset();
}

std::optional<Failure> EditorSession::showWindow(Stage& stage) {
    std::optional<Failure> failure;
    try {
        stage.window = openPreviewWindow(stage.output.get());
    } catch (const SystemError& error) {
        failure = Failure{ErrorKind::NoDisplay, std::string("no preview window: ") + error.what()};
    }
    windowOpen_ = stage.window != nullptr;
    windowPixels_ = stage.window ? int64_t(kPreviewWindowWidth) * kPreviewWindowHeight : 0;
    return failure;
}

// ---------------------------------------------------------------------------------------
// Requests for the stage

Answer EditorSession::openWindow() {
    if (!options_.window)
        return errorAnswer({ErrorKind::NoDisplay, "the editor was started with --no-window"});
    Answer answer;
    onStage([&](Stage& stage) {
        if (!stage.haveDisplay) {
            answer = errorAnswer(
                {ErrorKind::NoDisplay, "no window without a display (" + stage.noDisplayReason + ")"});
            return;
        }
        if (!stage.window) {
            if (const std::optional<Failure> failure = showWindow(stage)) {
                answer = errorAnswer(*failure);
                return;
            }
            stage.transportChange = ~uint64_t(0); // its music starts at the transport's beat
        }
        answer = jsonAnswer({{"window", true}});
    });
    return answer;
}

FrameOutcome EditorSession::drawFrame(Stage& stage, double beat, int width, int height) {
    FrameOutcome outcome{nullptr, std::nullopt, beat, stage.revision};
    if (!stage.haveDisplay) {
        outcome.failure =
            Failure{ErrorKind::NoDisplay, "no GL context for frames (" + stage.noDisplayReason +
                                              "); run the editor where a display is, or under xvfb-run"};
        return outcome;
    }
    if (!stage.frames || stage.frames->width != width || stage.frames->height != height) {
        stage.frames.reset();
        stage.frames = hiddenSurface(width, height, outcome.failure);
        if (!stage.frames) return outcome;
    }
    Surface& surface = *stage.frames;
    if (!bringUpToDate(surface, stage.source(), false, outcome.failure)) return outcome;
    outcome.failure.reset(); // the last good production still draws
    surface.makeCurrent();
    const Demo& demo = surface.production->demo();
    // The sound texture shows the chunk of music that plays at the beat, as the player would:
    // the chunk of 1024 frames, counted from the music's start, that holds the beat's time,
    // as `capture` shows it.
    auto analysis = std::make_unique<SoundAnalysis>();
    const std::shared_ptr<const DecodedMusic> music = decodedMusic(stage.document);
    analyseMusicAt(*analysis, demo.bpm > 0.0f ? music.get() : nullptr,
                   (beat + demo.beat_offset) * 60.0 / demo.bpm);
    auto pixels = std::make_shared<FramePixels>(FramePixels{width, height, {}});
    drawPreviewFrame(*surface.production, float(beat), *analysis, FrameTarget{&pixels->rgba, nullptr});
    outcome.pixels = std::move(pixels);
    return outcome;
}

FrameOutcome EditorSession::framePixels(double beat, int width, int height) {
    if (int64_t(width) * height > maxFramePixels())
        return {nullptr,
                Failure{ErrorKind::FrameTooLarge,
                        std::to_string(width) + " x " + std::to_string(height) +
                            " is larger than the editor draws: " + "at most 1920 x 1080 pixels (" +
                            std::to_string(kFramePixelsAlways) +
                            "), or the native window's size when that is larger"},
                beat, 0};
    std::shared_future<FrameOutcome> result;
    {
        std::lock_guard lock(stageMutex_);
        if (stopping_) return {nullptr, Failure{ErrorKind::Closing, "the editor is closing"}, beat, 0};
        // A newer request for the same size replaces the waiting one: both get its frame.
        auto& waiting = waitingFrames_[{width, height}];
        if (!waiting) {
            waiting = std::make_shared<FrameOrder>();
            waiting->result = waiting->done.get_future().share();
        }
        waiting->beat = beat;
        result = waiting->result;
    }
    wake_.notify_all();
    return result.get();
}

} // namespace beatline::tool
