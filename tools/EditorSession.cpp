/*
 * Runs all SDL, GL and mixer work for the editor on one stage thread, and answers the HTTP
 * requests by posting jobs to that thread through onStage, which blocks the caller until its job
 * has run. The Stage holds the edited document, stamps of the files on disk, a preview version
 * counter, the hidden frame surface, the optional preview window, and the window's clock and
 * music. A save, a reload or a file edit noticed by watchFiles bumps previewVersion, and each
 * surface rebuilds itself in bringUpToDate when its version falls behind. The stamps also make a
 * save fail with 409 when project.json or any side file it read changed on disk since the editor
 * last loaded or saved it.
 */
#include "tools/EditorSession.h"

#include "production/ProjectFormat.h"
#include "tools/AtomicSave.h"
#include "tools/Check.h"
#include "tools/MusicOverview.h"
#include "tools/PreviewRenderer.h"
#include "tools/ProjectEdits.h"

#include "app/BeatClock.h"
#include "app/Player.h"
#include "audio/Music.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "content/SideFiles.h"
#include "render/HiddenGlContext.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <set>

namespace beatline::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 540;
// How often files on disk are compared with what the previews were built from.
constexpr auto kWatchInterval = std::chrono::milliseconds(500);
// The window's frame pacing when the driver does not wait for the display.
constexpr auto kFrameInterval = std::chrono::microseconds(16667);

// The JSON is dumped on one line with no indentation, and invalid UTF-8 in strings is replaced
// rather than thrown, so an answer is always produced.
Answer jsonAnswer(const Json& value, int status = 200) {
    return {status, value.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json"};
}

// What a file looked like when the editor last read or wrote it.
struct Stamp {
    bool exists = false;
    std::filesystem::file_time_type time;
    uintmax_t size = 0;
    // The defaulted equality compares all three fields, so a missing file matches any other stamp
    // of a missing file: the default time and a size of zero.
    bool operator==(const Stamp&) const = default;
};

// Errors go to `error` instead of throwing. A file that is not a regular file keeps the default
// time and a size of zero, so deleting a stamped file makes it differ from its stamp.
Stamp stampOf(const std::filesystem::path& path) {
    std::error_code error;
    Stamp stamp;
    stamp.exists = std::filesystem::is_regular_file(path, error);
    if (!stamp.exists) return stamp;
    stamp.time = std::filesystem::last_write_time(path, error);
    stamp.size = std::filesystem::file_size(path, error);
    return stamp;
}

using Stamps = std::map<std::filesystem::path, Stamp>;

// project.json and every side file `files` gave a path for.
Stamps stampsOf(const std::filesystem::path& projectDir, const std::set<std::filesystem::path>& sideFiles) {
    // The map is keyed by path, so a side file named more than once is stamped once.
    Stamps stamps;
    const auto document = projectDir / SideFiles::kProjectDocument;
    // project.json is always stamped, even when no side file was read.
    stamps[document] = stampOf(document);
    for (const auto& path : sideFiles)
        stamps[path] = stampOf(path);
    return stamps;
}

// The names, relative to the project folder, of the files that differ from their stamps.
std::vector<std::string> changedFiles(const std::filesystem::path& projectDir, const Stamps& stamps) {
    // Each stamped file is stamped again from disk. The names follow the map's path order and use
    // forward slashes, for example projectDir/resources/logo.png becomes "resources/logo.png".
    std::vector<std::string> changed;
    for (const auto& [path, stamp] : stamps)
        if (stampOf(path) != stamp) changed.push_back(path.lexically_relative(projectDir).generic_string());
    return changed;
}

// Form findings name their place by pointer; the others by the object they are about.
Json messagesOf(const std::vector<Finding>& findings) {
    Json messages = Json::array();
    for (const Finding& finding : findings) {
        // A finding that has no pointer and is not a form finding gets its object as a prefix, for
        // example object "intro" and message "does not compile" give "intro: does not compile".
        const bool placed = !finding.pointer.empty() || finding.kind == "form";
        const std::string text =
            placed || finding.object.empty() ? finding.message : finding.object + ": " + finding.message;
        messages.push_back({{"severity", finding.error ? "error" : "warning"},
                            {"pointer", finding.pointer},
                            {"text", text}});
    }
    return messages;
}

// Picks the type from the first bytes. MPEG audio is an ID3 tag or a frame sync, an 0xff byte
// followed by a byte whose top three bits are set. Any RIFF container is reported as WAV, and
// anything else as raw bytes.
std::string contentTypeOfSound(const std::vector<uint8_t>& bytes) {
    const auto startsWith = [&](const char* magic) {
        const size_t n = std::strlen(magic);
        return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
    };
    if (startsWith("ID3") || (bytes.size() >= 2 && bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0))
        return "audio/mpeg";
    if (startsWith("OggS")) return "audio/ogg";
    if (startsWith("fLaC")) return "audio/flac";
    if (startsWith("RIFF")) return "audio/wav";
    return "application/octet-stream";
}

// Returns nothing for non-numbers and for NaN or infinities, so a transport beat or loop bound is
// always finite.
std::optional<double> finiteNumber(const Json& value) {
    if (!value.is_number()) return {};
    const double number = value.get<double>();
    if (!std::isfinite(number)) return {};
    return number;
}

// The music decoded by the mixer into its output format, once per music.
struct DecodedMusic {
    // Set even when decoding fails or the bytes are empty, so those same bytes are not tried again
    // while the key matches.
    size_t key = 0; // hash of the encoded bytes
    bool decoded = false;
    // These are replaced by the opened output format once a decode succeeds.
    int frequency = 44100;
    int channels = 2;
    std::vector<int16_t> pcm;
    std::optional<Json> overview;
};

// A GL context with one production prepared in it, at one size. Its GL objects are freed
// with its own context current.
struct Surface {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // Null for the preview window, whose window and context closeWindow destroys by hand.
    std::unique_ptr<HiddenGlContext> hidden; // owns window and context when hidden
    int width = 0;
    int height = 0;
    std::optional<PreparedProduction> production;
    uint64_t version = 0; // the preview version it was built from
    // What the window shows, so a paused window whose picture cannot have changed is not
    // drawn again: an idle editor then leaves the CPU (and the next edit) alone.
    std::optional<std::pair<uint64_t, double>> shown; // version and beat last presented

    // A surface's GL objects live in its own context, so it is made current before building,
    // drawing or freeing anything on it.
    void makeCurrent() const { SDL_GL_MakeCurrent(window, context); }
    void dropProduction() {
        if (!production) return;
        makeCurrent();
        production.reset();
    }
    // The destructor body runs before any member is destroyed, so the production is freed while
    // `hidden` still keeps its context alive.
    ~Surface() { dropProduction(); }
};

} // namespace

// The body is {"error": message} with the given HTTP status.
Answer errorAnswer(int status, const std::string& message) {
    return jsonAnswer({{"error", message}}, status);
}

// Only the stage thread touches a Stage: stageMain and the jobs run through onStage.
struct EditorSession::Stage {
    std::filesystem::path projectDir;
    Json document;
    Stamps saved; // what the held document was loaded or saved against
    // It starts at 1 while a new Surface's version is 0, so the first bringUpToDate on any surface
    // builds a production.
    uint64_t previewVersion = 1;
    // Kept apart from `saved` because watchFiles updates this set when files change on disk, while
    // `saved` keeps the conflict check for the next save.
    Stamps previewFiles; // what the previews were built from
    Clock::time_point lastWatch = Clock::now();

    bool haveDisplay = false;
    std::string noDisplayReason;
    std::unique_ptr<HiddenGlContext> utility; // for checks: a context is current while compiling
    AudioFormat audio;
    bool audioOpen = false;
    std::unique_ptr<Surface> frames;
    std::unique_ptr<Surface> window;
    // Fed by the window's music as it plays. Still frames each use a fresh analysis instead.
    std::unique_ptr<SoundAnalysis> liveAnalysis = std::make_unique<SoundAnalysis>();
    DecodedMusic decoded;

    // The window's clock and sound.
    Transport transport;
    // The instant at which transport.beat was exact. beatNow counts forward from it while playing.
    Clock::time_point since = Clock::now();
    double bpm = 120.0;
    double beatOffset = 0.0;
    // Must outlive `music`, so followWindowProduction and closeWindow reset `music` before this
    // changes.
    ByteBuffer musicBytes; // what the mixer streams from while `music` lives
    Music music;
    bool musicWaiting = false; // the clock is before the music's start

    // Playing at bpm 120 with transport.beat 8 and 3 seconds since the anchor gives 8 + 3 × 120 /
    // 60 = 14. When paused, the stored beat stands as it is.
    double beatNow() const {
        if (!transport.playing) return transport.beat;
        const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
        return transport.beat + seconds * bpm / 60.0;
    }
};

// ---------------------------------------------------------------------------------------
// Construction and the stage thread

EditorSession::EditorSession(Options options) : options_(std::move(options)) {
    // Both checks and the first read of project.json happen on the calling thread, so a bad folder
    // throws from the constructor before any thread exists.
    const auto document = options_.projectDir / SideFiles::kProjectDocument;
    if (!std::filesystem::is_directory(options_.projectDir))
        throw ContentError(options_.projectDir.string() + " is not a project folder");
    if (!std::filesystem::is_regular_file(document))
        throw ContentError("No project.json in " + options_.projectDir.string());
    stage_ = std::make_unique<Stage>();
    stage_->projectDir = options_.projectDir;
    stage_->document = readJsonFile(document);
    // stage_ has to be set before the thread starts, because stageMain dereferences it at once.
    thread_ = std::thread([this] { stageMain(); });
    // The thread takes its first job once SDL, GL and the mixer are set up.
    onStage([](Stage&) {});
}

// stopping_ is set under the mutex so the stage thread's wait predicate sees it. The thread then
// runs any queued jobs and tears down SDL, GL and the mixer before join returns.
EditorSession::~EditorSession() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// The queued lambda captures `job` and `done` by reference. This holds only because the caller
// blocks on finished.get() until the job has run. A job's exception comes back out of get() on the
// caller's thread. Calling this from inside a job would deadlock, since the stage thread would
// then wait on itself.
void EditorSession::onStage(std::function<void(Stage&)> job) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) throw ContentError("The editor is closing");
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

namespace {

// The document read as a production, its side files from the project folder; `files`
// then knows every side file it read.
std::unique_ptr<Demo> readDocument(const Json& document, const SideFiles& files) {
    // Throws ContentError when the document or a side file does not read.
    return std::make_unique<Demo>(document, files, LoadingProgress());
}

// Reads the document only to learn which side files it uses. Logging is silenced, and only
// ContentError is swallowed: any other exception still propagates.
std::set<std::filesystem::path> sideFilesRead(const Json& document, const std::filesystem::path& dir) {
    const SideFiles files(dir);
    try {
        const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
        readDocument(document, files);
    } catch (const ContentError&) {
        // The files read up to the fault are the ones it depends on so far.
    }
    return files.pathsGiven();
}

void restamp(EditorSession::Stage& stage);

} // namespace

namespace {

// Makes sure `surface` shows the preview version; keeps what it showed when the document
// does not read. False when it has nothing to show.
bool bringUpToDate(EditorSession::Stage& stage, Surface& surface, bool withSound, std::string& error) {
    // A surface that already holds a production of the current preview version is left alone.
    // Otherwise the surface's context is made current before the document is read, because the
    // production's GL objects are created in it.
    if (surface.production && surface.version == stage.previewVersion) return true;
    surface.makeCurrent();
    try {
        const SideFiles files(stage.projectDir);
        std::unique_ptr<Demo> demo = readDocument(stage.document, files);
        // A reload keeps the last good program, image or model where the edit broke one.
        if (surface.production)
            reloadPreview(*surface.production, std::move(demo));
        else
            surface.production =
                prepareProduction(std::move(demo), surface.width, surface.height, stage.audio, withSound);
        surface.version = stage.previewVersion;
        return true;
    } catch (const ContentError& failure) {
        error = std::string("the project does not read: ") + failure.what();
        // A document that does not read is not read again on every frame. The next edit, reload or
        // file change bumps previewVersion, and only then is it tried again.
        surface.version = stage.previewVersion; // not retried until something changes
        if (surface.production) logFormat(LogLevel::Error, "tool", "Preview not updated: %s", failure.what());
        return surface.production.has_value();
    }
}

void decodeMusic(EditorSession::Stage& stage, const ByteBuffer& bytes) {
    // Keyed by a hash of the encoded bytes. The same bytes return early once decoded, or at once
    // when they are empty. The same non-empty bytes that failed to decode are tried again on each
    // call.
    const size_t key = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.length())));
    if (stage.decoded.key == key && (stage.decoded.decoded || bytes.empty())) return;
    stage.decoded = DecodedMusic{};
    stage.decoded.key = key;
    // The length must fit SDL_RWFromConstMem's int size. The passed 1 hands the RWops to the mixer
    // to free.
    if (bytes.empty() || !stage.audioOpen || bytes.length() > uint64_t(INT_MAX)) return;
    // The mixer's own decoders, into its output format, as the player hears it.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.length())), 1);
    if (!chunk) {
        logFormat(LogLevel::Warning, "tool", "The music does not decode: %s", Mix_GetError());
        return;
    }
    const auto* samples = reinterpret_cast<const int16_t*>(chunk->abuf);
    // alen counts bytes, and the data is taken as 16-bit samples, hence the division by 2.
    stage.decoded.pcm.assign(samples, samples + chunk->alen / 2);
    Mix_FreeChunk(chunk);
    stage.decoded.frequency = stage.audio.frequency;
    stage.decoded.channels = stage.audio.channels;
    stage.decoded.decoded = true;
}

// The document's music bytes: embedded, or resources/music.mp3 in the project folder.
ByteBuffer musicOf(const EditorSession::Stage& stage) {
    // Throws ContentError from takeBlob. Callers catch it and answer 404, or ignore it for frames.
    return takeBlob(stage.document, "music", Demo::kMusicFile, SideFiles(stage.projectDir));
}

// Feeds `analysis` the chunk of decoded music that plays at `beat`, so a still frame's
// sound texture shows what the player would show there.
void analyseAt(EditorSession::Stage& stage, double beat, double bpm, double beatOffset,
               SoundAnalysis& analysis) {
    const DecodedMusic& music = stage.decoded;
    // 1024 stereo frames of 16-bit samples is 4096 bytes. The chunk stays zero, heard as silence,
    // outside the music, for non-stereo music or when bpm is not positive.
    std::vector<Uint8> chunk(1024 * 4, 0);
    if (music.decoded && music.channels == 2 && bpm > 0.0) {
        // Beat 4 with offset 0 at bpm 120 gives 2 seconds, which is frame 88200 at 44100 Hz. The
        // copy is cut short near the end of the music.
        const double seconds = (beat + beatOffset) * 60.0 / bpm;
        const auto frames = music.pcm.size() / 2;
        const double first = std::floor(seconds * music.frequency);
        if (first >= 0.0 && first < double(frames)) {
            const auto start = size_t(first);
            const size_t count = std::min<size_t>(1024, frames - start);
            std::memcpy(chunk.data(), music.pcm.data() + start * 2, count * 4);
        }
    }
    analysis.analyse(chunk.data(), int(chunk.size()));
}

void seekMusic(EditorSession::Stage& stage) {
    if (!stage.music.decoded()) return;
    // Beat -4 with offset 0 at bpm 120 is -2 seconds, before the music. The music is then held at
    // 0 and paused with musicWaiting set, and drawWindow resumes it when the clock reaches zero.
    const double seconds = (stage.beatNow() + stage.beatOffset) * 60.0 / stage.bpm;
    Mix_RewindMusic();
    stage.musicWaiting = seconds < 0.0;
    Mix_SetMusicPosition(std::max(0.0, seconds));
    if (stage.transport.playing && !stage.musicWaiting)
        Mix_ResumeMusic();
    else
        Mix_PauseMusic();
}

// Moves the clock's anchor to now, keeping the beat.
void reanchor(EditorSession::Stage& stage) {
    // Must run before playing, beat or tempo change. Otherwise the time since `since` would later
    // be counted at the new rate or from the new beat.
    stage.transport.beat = stage.beatNow();
    stage.since = Clock::now();
}

// The window's production changed: its tempo and music follow, the beat stays.
void followWindowProduction(EditorSession::Stage& stage) {
    const Demo& demo = stage.window->production->demo();
    // The anchor moves while the old bpm still holds, so the beats already played count at the old
    // tempo.
    reanchor(stage);
    const bool timingChanged = demo.bpm != stage.bpm || demo.beat_offset != stage.beatOffset;
    // A production whose bpm is not positive keeps the previous tempo.
    if (demo.bpm > 0.0f) stage.bpm = demo.bpm;
    stage.beatOffset = demo.beat_offset;
    // Music is compared byte for byte. The old stream is reset before musicBytes is replaced,
    // because the mixer reads from those bytes.
    const bool musicChanged = demo.music->bytes != stage.musicBytes.bytes;
    if (musicChanged) {
        stage.music.reset();
        stage.musicBytes = *demo.music;
        stage.music = startMusic(stage.musicBytes, *stage.liveAnalysis);
        seekMusic(stage);
    } else if (timingChanged) {
        // Only the timing changed, so the same music is sought to where the new beat-to-seconds
        // mapping puts the clock.
        seekMusic(stage);
    }
}

void drawWindow(EditorSession::Stage& stage, std::atomic<uint64_t>& shownVersion) {
    Surface& window = *stage.window;
    std::string error;
    // A window with no production counts as version 0, so its first successful build always counts
    // as a change.
    const uint64_t before = window.production ? window.version : 0;
    const bool showing = bringUpToDate(stage, window, true, error);
    window.makeCurrent();
    if (showing && window.version != before) followWindowProduction(stage);
    double beat = stage.beatNow();
    // With loop [16, 32], a playing clock at beat 32.01 is sent back to 16 and the music is sought
    // to match. A paused clock is never moved.
    if (stage.transport.loop && stage.transport.playing && beat >= stage.transport.loop->second) {
        stage.transport.beat = stage.transport.loop->first;
        stage.since = Clock::now();
        seekMusic(stage);
        beat = stage.beatNow();
    }
    // The clock has crossed the start of the music that seekMusic left waiting.
    if (stage.musicWaiting && stage.transport.playing && (beat + stage.beatOffset) >= 0.0) {
        stage.musicWaiting = false;
        Mix_SetMusicPosition(0.0);
        Mix_ResumeMusic();
    }
    const std::pair<uint64_t, double> now{window.version, beat};
    // A paused window whose version and beat match what it last showed is not drawn again.
    if (showing && !stage.transport.playing && window.shown == now) return;
    window.shown = showing ? std::optional(now) : std::nullopt;
    if (showing) {
        drawPreviewFrame(*window.production, float(beat), *stage.liveAnalysis,
                         FrameTarget{nullptr, window.window});
    } else {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window.window);
    }
    // Published only when the window was built from the current version. Otherwise the value stays
    // as it was.
    shownVersion = window.version == stage.previewVersion ? stage.previewVersion : shownVersion.load();
}

void openWindow(EditorSession::Stage& stage) {
    // The attributes must be set before the window is created. GL functions are loaded only once
    // the new context is current.
    setPlayerGlAttributes();
    SDL_Window* window = SDL_CreateWindow("beatline edit", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWindowWidth, kWindowHeight, SDL_WINDOW_OPENGL);
    if (!window) {
        logFormat(LogLevel::Warning, "tool", "No preview window: %s", SDL_GetError());
        // Each failure leaves stage.window null, and the editor then runs without a preview
        // window.
        return;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        logFormat(LogLevel::Warning, "tool", "No preview window: %s", SDL_GetError());
        SDL_DestroyWindow(window);
        return;
    }
    loadGlFunctions();
    // Swaps wait for the display, which paces the loop when the driver honours it.
    SDL_GL_SetSwapInterval(1);
    setRunWideGlState();
    stage.window = std::make_unique<Surface>();
    stage.window->window = window;
    stage.window->context = context;
    stage.window->width = kWindowWidth;
    stage.window->height = kWindowHeight;
}

void closeWindow(EditorSession::Stage& stage) {
    if (!stage.window) return;
    // The music stops before anything GL is freed. Mix_HaltChannel(-1) halts every channel.
    stage.music.reset();
    Mix_HaltChannel(-1);
    // The production is freed with its context current, then the context is unbound, deleted, and
    // the window destroyed.
    stage.window->dropProduction();
    SDL_GL_MakeCurrent(stage.window->window, nullptr);
    SDL_GL_DeleteContext(stage.window->context);
    SDL_DestroyWindow(stage.window->window);
    stage.window.reset();
}

// Side files edited on disk show in the previews, as `play --watch` does.
void watchFiles(EditorSession::Stage& stage) {
    // Runs at most every kWatchInterval, whichever job or frame woke the loop.
    if (Clock::now() - stage.lastWatch < kWatchInterval) return;
    stage.lastWatch = Clock::now();
    if (changedFiles(stage.projectDir, stage.previewFiles).empty()) return;
    // The set of side files is read again, because the document may now depend on different files.
    // The version bump makes each surface rebuild on its next use. `saved` is not touched, so an
    // outside edit still makes the next save conflict.
    stage.previewFiles = stampsOf(stage.projectDir, sideFilesRead(stage.document, stage.projectDir));
    ++stage.previewVersion;
}

void restamp(EditorSession::Stage& stage) {
    // Both sets then describe the disk as it is now, which clears any pending conflict.
    stage.saved = stampsOf(stage.projectDir, sideFilesRead(stage.document, stage.projectDir));
    stage.previewFiles = stage.saved;
}

} // namespace

void EditorSession::stageMain() {
    Stage& stage = *stage_;
    // With no window, the dummy driver is chosen before the mixer opens, so audio never goes to a
    // real device.
    if (!options_.window) SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS);
    TTF_Init();
    stage.audioOpen = openAudioOutput(stage.audio);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        // A small hidden context that lets the checks compile with a context current, and whose
        // validity tells whether any display is reachable.
        stage.utility = std::make_unique<HiddenGlContext>(64, 36);
        stage.haveDisplay = stage.utility->valid();
        if (!stage.haveDisplay) stage.noDisplayReason = stage.utility->error();
    } else {
        stage.noDisplayReason = std::string("no display: ") + SDL_GetError();
    }
    if (!stage.haveDisplay) stage.utility.reset();
    if (stage.haveDisplay && options_.window) openWindow(stage);
    // Published before the constructor's empty job is taken.
    windowOpen_ = stage.window != nullptr;
    // Runs after GL and the mixer are set up, and before the loop takes the first job.
    restamp(stage);

    while (true) {
        std::vector<std::function<void()>> jobs;
        {
            std::unique_lock lock(mutex_);
            // With a window, the loop wakes every frame interval to draw. Without one, it wakes
            // every watch interval, or as soon as a job arrives.
            const auto wakeAt = stage.window ? Clock::now() + kFrameInterval : Clock::now() + kWatchInterval;
            wake_.wait_until(lock, wakeAt, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) break;
            // The jobs are swapped out and run with the mutex released, so new requests can queue
            // while these run.
            jobs.swap(jobs_);
        }
        for (auto& job : jobs)
            job();
        // Copied after the jobs, so a version bumped by a save or reload is visible once the loop
        // has passed.
        documentVersion_ = stage.previewVersion;
        watchFiles(stage);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            // Closing the preview leaves the editor running without it.
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
                closeWindow(stage);
            if (event.type == SDL_KEYUP && event.key.keysym.sym == SDLK_ESCAPE) closeWindow(stage);
            // Uncovered or resized: its picture is drawn again even while paused.
            if (event.type == SDL_WINDOWEVENT && stage.window) stage.window->shown.reset();
        }
        windowOpen_ = stage.window != nullptr;
        // Each pass draws the window whether or not the wait timed out.
        if (stage.window) drawWindow(stage, shownVersion_);
    }
    // Every job that came too late gets an answer instead of a hang.
    {
        std::lock_guard lock(mutex_);
        // Jobs queued before stopping_ was set are run in full here, with the stage still alive,
        // so their callers' futures are fulfilled.
        for (auto& job : jobs_)
            job();
        jobs_.clear();
    }
    // Teardown runs window, then frames, then the utility context, then the mixer, so GL frees
    // happen while their contexts can still be made current.
    closeWindow(stage);
    stage.frames.reset();
    stage.utility.reset();
    if (stage.audioOpen) Mix_CloseAudio();
}

// ---------------------------------------------------------------------------------------
// The requests

Answer EditorSession::project() {
    Answer answer;
    // Returns the held document, which may differ from project.json on disk.
    onStage([&](Stage& stage) { answer = jsonAnswer(stage.document); });
    return answer;
}

namespace {

std::vector<Finding> checkHeld(EditorSession::Stage& stage, std::set<std::filesystem::path>* read) {
    const SideFiles files(stage.projectDir);
    // Some checks compile GL code, so the utility context is made current first when a display was
    // found.
    if (stage.utility) SDL_GL_MakeCurrent(stage.utility->window(), stage.utility->context());
    std::vector<Finding> findings = formFindings(stage.document);
    const std::vector<Finding> rest = findingsOf([&] { return readDocument(stage.document, files); },
                                                 stage.haveDisplay, stage.noDisplayReason);
    findings.insert(findings.end(), rest.begin(), rest.end());
    // Returns the paths the read asked for, so a save can stamp exactly the files the new document
    // depends on.
    if (read) *read = files.pathsGiven();
    return findings;
}

std::string conflictText(const std::vector<std::string>& changed) {
    for (const auto& name : changed)
        if (name == SideFiles::kProjectDocument) return "project.json changed on disk";
    return changed.front() + " changed on disk";
}

} // namespace

Answer EditorSession::putProject(const std::string& body) {
    // Parsed before reaching the stage thread, so a malformed body gets its 400 without waiting
    // behind other jobs.
    ProjectBody parsed = parseProjectBody(body);
    if (!parsed.document) return errorAnswer(400, parsed.error);
    Answer answer;
    onStage([&](Stage& stage) {
        // Any stamped file that changed on disk since the last load or save refuses the save with
        // 409 and leaves the held document as it was.
        const std::vector<std::string> changed = changedFiles(stage.projectDir, stage.saved);
        if (!changed.empty()) {
            answer = jsonAnswer({{"error", conflictText(changed)}, {"changed", changed}}, 409);
            return;
        }
        stage.document = std::move(*parsed.document);
        ++stage.previewVersion;
        // The window shows the edit before the check and the save run.
        if (stage.window) drawWindow(stage, shownVersion_);
        std::set<std::filesystem::path> read;
        // Findings never block the save. They return as messages next to "saved": true.
        const std::vector<Finding> findings = checkHeld(stage, &read);
        const auto path = stage.projectDir / SideFiles::kProjectDocument;
        try {
            saveAtomically(path, writeProjectDocument(stage.document));
        } catch (const ContentError& error) {
            // The held document is already replaced at this point, but the stamps still describe
            // the last successful save.
            answer = errorAnswer(500, error.what());
            return;
        }
        // The stamps are taken after the write, so the new project.json's time and size, and the
        // side files this document read, become the conflict baseline.
        stage.saved = stampsOf(stage.projectDir, read);
        stage.previewFiles = stage.saved;
        answer = jsonAnswer({{"saved", true}, {"messages", messagesOf(findings)}});
    });
    return answer;
}

Answer EditorSession::check() {
    Answer answer;
    onStage([&](Stage& stage) {
        // Checks the held document only. Stamps and the preview version stay unchanged.
        answer = jsonAnswer({{"messages", messagesOf(checkHeld(stage, nullptr))}});
    });
    return answer;
}

Answer EditorSession::status() {
    Answer answer;
    onStage([&](Stage& stage) {
        // Lists the files changed since the last load or save, the same test putProject uses to
        // refuse a save.
        answer = jsonAnswer({{"changedOnDisk", changedFiles(stage.projectDir, stage.saved)},
                             {"window", stage.window != nullptr}});
    });
    return answer;
}

Answer EditorSession::reload() {
    Answer answer;
    onStage([&](Stage& stage) {
        try {
            // A read failure leaves the held document, the version and the stamps untouched.
            stage.document = readJsonFile(stage.projectDir / SideFiles::kProjectDocument);
        } catch (const ContentError& error) {
            answer =
                errorAnswer(422, std::string("project.json does not read, the editor keeps its document: ") +
                                     error.what());
            return;
        }
        ++stage.previewVersion;
        // The new preview version makes each surface rebuild, and the restamp accepts whatever is
        // now on disk.
        restamp(stage);
        answer = jsonAnswer(stage.document);
    });
    return answer;
}

Answer EditorSession::analysis() {
    Answer answer;
    onStage([&](Stage& stage) {
        ByteBuffer bytes;
        try {
            bytes = musicOf(stage);
        } catch (const ContentError& error) {
            // takeBlob failing gives 404, while music that is empty or does not decode gives 422.
            answer = errorAnswer(404, std::string("no music: ") + error.what());
            return;
        }
        decodeMusic(stage, bytes);
        if (!stage.decoded.decoded) {
            answer =
                errorAnswer(422, bytes.empty() ? "the production has no music" : "the music does not decode");
            return;
        }
        // The overview is cached with the decoded music and built again only when the music's
        // bytes change. pcm.size() / channels is the number of frames.
        if (!stage.decoded.overview) {
            const MusicOverview overview = overviewOf(
                stage.decoded.pcm.data(), stage.decoded.pcm.size() / size_t(stage.decoded.channels),
                stage.decoded.frequency, stage.decoded.channels);
            stage.decoded.overview = overviewJson(overview, jsonFloat(stage.document, "bpm"),
                                                  jsonFloat(stage.document, "beat_offset"));
        }
        (*stage.decoded.overview)["bpm"] = jsonFloat(stage.document, "bpm");
        (*stage.decoded.overview)["beatOffset"] = jsonFloat(stage.document, "beat_offset");
        answer = jsonAnswer(*stage.decoded.overview);
    });
    return answer;
}

Answer EditorSession::music() {
    Answer answer;
    onStage([&](Stage& stage) {
        try {
            ByteBuffer bytes = musicOf(stage);
            if (bytes.empty()) {
                answer = errorAnswer(404, "the production has no music");
                return;
            }
            // The encoded bytes are sent as stored, with a type guessed from their first bytes.
            answer = {200, std::string(bytes.bytes.begin(), bytes.bytes.end()),
                      contentTypeOfSound(bytes.bytes)};
        } catch (const ContentError& error) {
            answer = errorAnswer(404, std::string("no music: ") + error.what());
        }
    });
    return answer;
}

namespace {

Json transportJson(const EditorSession::Stage& stage) {
    Json loop = nullptr;
    // "loop" is null when no loop is set, or [start, end] in beats.
    if (stage.transport.loop) loop = {stage.transport.loop->first, stage.transport.loop->second};
    return {{"playing", stage.transport.playing},
            {"beat", stage.beatNow()},
            {"loop", loop},
            {"window", stage.window != nullptr}};
}

} // namespace

Answer EditorSession::transport() {
    Answer answer;
    onStage([&](Stage& stage) { answer = jsonAnswer(transportJson(stage)); });
    return answer;
}

Answer EditorSession::putTransport(const std::string& body) {
    Json request;
    try {
        // Parsing and validation happen on the caller's thread. Only a valid request reaches the
        // stage.
        request = parseJsonText(body, "the transport sent");
    } catch (const ContentError& error) {
        return errorAnswer(400, error.what());
    }
    if (!request.is_object()) return errorAnswer(400, "the transport is a JSON object");
    std::optional<bool> playing;
    std::optional<double> beat;
    // The outer level says whether "loop" was given at all, and the inner one whether it clears or
    // sets. For example {"loop": null} clears the loop, {"loop": [8, 16]} sets it, [16, 8] is
    // refused, and an absent key keeps it.
    std::optional<std::optional<std::pair<double, double>>> loop;
    if (request.contains("playing")) {
        if (!request["playing"].is_boolean()) return errorAnswer(400, "\"playing\" is true or false");
        playing = request["playing"].get<bool>();
    }
    if (request.contains("beat")) {
        beat = finiteNumber(request["beat"]);
        if (!beat) return errorAnswer(400, "\"beat\" is a number");
    }
    if (request.contains("loop")) {
        const Json& range = request["loop"];
        if (range.is_null()) {
            loop.emplace();
        } else {
            const char* const wrong = "\"loop\" is null or [a, b] with b after a";
            if (!range.is_array() || range.size() != 2) return errorAnswer(400, wrong);
            const auto a = finiteNumber(range[0]);
            const auto b = finiteNumber(range[1]);
            if (!a || !b || !(*b > *a)) return errorAnswer(400, wrong);
            loop.emplace(std::pair{*a, *b});
        }
    }
    Answer answer;
    onStage([&](Stage& stage) {
        // The anchor moves before anything changes, so a request that only toggles playing keeps
        // the current beat. A given beat then overrides it.
        reanchor(stage);
        if (playing) stage.transport.playing = *playing;
        if (beat) stage.transport.beat = *beat;
        if (loop) stage.transport.loop = *loop;
        // Always sought again, so the music follows a new beat, a start or a pause.
        seekMusic(stage);
        answer = jsonAnswer(transportJson(stage));
    });
    return answer;
}

std::optional<FramePixels> EditorSession::framePixels(double beat, int width, int height,
                                                      std::string& error) {
    std::optional<FramePixels> pixels;
    onStage([&](Stage& stage) {
        // Errors that start with "no GL" are answered 503 by frame().
        if (!stage.haveDisplay) {
            error = "no GL context for frames (" + stage.noDisplayReason +
                    "); run the editor where a display is, or under xvfb-run";
            return;
        }
        // A frame of a different size replaces the surface. The old one is reset first, so its
        // production is freed in its own context before the new context exists.
        if (!stage.frames || stage.frames->width != width || stage.frames->height != height) {
            stage.frames.reset();
            auto surface = std::make_unique<Surface>();
            surface->hidden = std::make_unique<HiddenGlContext>(width, height);
            if (!surface->hidden->valid()) {
                error = "no GL context for frames: " + surface->hidden->error();
                return;
            }
            surface->window = surface->hidden->window();
            surface->context = surface->hidden->context();
            surface->width = width;
            surface->height = height;
            setRunWideGlState();
            stage.frames = std::move(surface);
        }
        Surface& surface = *stage.frames;
        if (!bringUpToDate(stage, surface, false, error)) return;
        surface.makeCurrent();
        const Demo& demo = surface.production->demo();
        try {
            // Music that does not read leaves whatever decode is held. When nothing is decoded,
            // analyseAt fills the sound texture with silence.
            decodeMusic(stage, *demo.music);
        } catch (const ContentError&) {
        }
        // A fresh analysis for each frame, so a still frame depends only on its beat and not on
        // the frames drawn before it.
        auto analysis = std::make_unique<SoundAnalysis>();
        analyseAt(stage, beat, demo.bpm, demo.beat_offset, *analysis);
        FramePixels frame{width, height, {}};
        drawPreviewFrame(*surface.production, float(beat), *analysis, FrameTarget{&frame.rgba, nullptr});
        pixels = std::move(frame);
    });
    return pixels;
}

Answer EditorSession::frame(double beat, int width, int height) {
    std::string error;
    const std::optional<FramePixels> pixels = framePixels(beat, width, height, error);
    // A missing GL context gives 503. Any other failure, such as a document that does not read,
    // gives 422.
    if (!pixels) return errorAnswer(error.starts_with("no GL") ? 503 : 422, error);
    return {200, encodePng(*pixels), "image/png"};
}

std::string encodePng(const FramePixels& frame) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw ContentError("Cannot start a PNG");
    }
    // Declared before setjmp, so a longjmp back from libpng lands with the buffer still alive and
    // the throw then frees it.
    std::vector<uint8_t> row(size_t(frame.width) * 3);
    // libpng reports write errors by longjmp to here. The structs are freed and a ContentError is
    // thrown instead.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw ContentError("Cannot encode the frame as PNG");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast settings: compression level 1, run-length matching and the SUB filter favour encoding
    // speed over size.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    // The source's last row is written as the PNG's top row. For width 960, each output row is
    // 2880 bytes, taken from the row that starts y × 3840 bytes into rgba.
    for (int y = frame.height - 1; y >= 0; --y) {
        // The window's alpha is whatever blending left; the picture on screen is opaque.
        const uint8_t* source = frame.rgba.data() + size_t(y) * size_t(frame.width) * 4;
        for (int x = 0; x < frame.width; ++x)
            std::memcpy(&row[size_t(x) * 3], source + size_t(x) * 4, 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace beatline::tool
