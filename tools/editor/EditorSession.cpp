/*
 * Answers the editor's HTTP requests about the held project document, the transport, the music and
 * still frames. Each request reads or changes the document, its version tag and its revision under
 * heldMutex_, then nudges the stage thread so the previews and checks pick up the change. A save
 * compares If-Match with a fresh read of project.json, writes atomically and then calls adopt(),
 * which installs the new document and bumps the revision. Music bytes, their decoding and their
 * overview are cached together in music_ under musicMutex_. Frames are drawn by framePixels on the
 * stage thread, and the last PNG is kept so a repeated request encodes nothing.
 */
#include "tools/editor/EditorSession.h"

#include "tools/MusicTempo.h"
#include "tools/editor/AtomicSave.h"
#include "tools/editor/MusicOverview.h"
#include "tools/editor/ProjectEdits.h"

#include "content/ContentError.h"
#include "content/Log.h"
#include "content/SideFiles.h"
#include "content/SystemError.h"
#include "production/Demo.h"
#include "production/ProjectFormat.h"

#include <SDL_mixer.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace beatline::tool {

namespace {

// Judges by leading bytes alone: an ID3 tag or an MPEG frame sync (0xff, then a byte whose top
// three bits are set) means MPEG audio. Bytes that match no known marker fall back to a generic
// binary type.
std::string contentTypeOfSound(const std::string& bytes) {
    const auto startsWith = [&](std::string_view magic) { return bytes.starts_with(magic); };
    if (startsWith("ID3") ||
        (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xff && (uint8_t(bytes[1]) & 0xe0) == 0xe0))
        return "audio/mpeg";
    if (startsWith("OggS")) return "audio/ogg";
    if (startsWith("fLaC")) return "audio/flac";
    if (startsWith("RIFF")) return "audio/wav";
    return "application/octet-stream";
}

// Empty for non-numbers and for NaN or infinities, so no such value reaches the clock as a beat or
// a loop bound.
std::optional<double> finiteNumber(const Json& value) {
    if (!value.is_number()) return {};
    const double number = value.get<double>();
    if (!std::isfinite(number)) return {};
    return number;
}

// The beat is read from the clock at the current editor time, so a playing transport reports where
// it is now, not where it was last stored.
Json transportJson(const TransportState& transport, bool window) {
    Json loop = nullptr;
    if (transport.loop) loop = {transport.loop->from, transport.loop->to};
    return {{"playing", transport.playing},
            {"beat", clockOf(transport).beat(editorNowMs())},
            {"loop", loop},
            {"window", window}};
}

// How long GET /api/check waits for the check of a version just saved: a check compiles
// every program, seconds on a software renderer with a large production.
constexpr auto kCheckWait = std::chrono::seconds(30);

// The version becomes the ETag, which a later PUT quotes back as If-Match.
Answer withVersion(Answer answer, const std::string& version) {
    answer.headers.emplace_back("ETag", version);
    return answer;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The held document and its versions

EditorSession::DiskView EditorSession::diskView() {
    // The stamp is taken before the read: a write landing in between leaves a stamp older than the
    // file, so status() reads the file again.
    const auto path = options_.projectDir / SideFiles::kProjectDocument;
    const FileStamp stamp = stampOf(path);
    DiskDocument disk = readDiskDocument(path, held_.version);
    // Same version: the disk already holds what the editor holds, so only the stamp is refreshed.
    if (disk.version == held_.version) {
        held_.documentStamp = stamp;
        return {false, held_.version, {}, {}};
    }
    return {true, disk.version, std::move(disk.document), disk.error};
}

void EditorSession::adopt(Json document, std::string version) {
    held_.document = std::move(document);
    held_.version = std::move(version);
    // The stage thread compares revisions, so this bump alone makes it take the new document.
    ++held_.revision;
    // Restamped so status() does not report the editor's own save as a change on disk.
    held_.documentStamp = stampOf(options_.projectDir / SideFiles::kProjectDocument);
    // A new tempo or offset keeps the transport's beat.
    const double now = editorNowMs();
    PlaybackClock clock = clockOf(held_.transport);
    const float bpm = float(jsonFloat(held_.document, "bpm"));
    // A missing or non-positive bpm keeps the clock's previous tempo instead of setting zero.
    clock.setTiming(bpm > 0.0f ? bpm : clock.bpm(), float(jsonFloat(held_.document, "beat_offset")), now);
    held_.transport = transportAt(clock, now);
}

Answer EditorSession::project() {
    std::lock_guard lock(heldMutex_);
    return withVersion(jsonAnswer(held_.document), held_.version);
}

Answer EditorSession::putProject(const std::string& body, const std::optional<std::string>& ifMatch) {
    // The body is parsed and If-Match is required before any lock is taken or the disk is read.
    ProjectBody parsed = parseProjectBody(body);
    if (!parsed.document) return errorAnswer({ErrorKind::BadRequest, parsed.error});
    if (!ifMatch)
        return errorAnswer(
            {ErrorKind::VersionRequired,
             "a save needs If-Match: the version it was made on (the ETag of GET /api/project), "
             "or * to write over whatever project.json holds"});
    std::string version;
    {
        std::lock_guard lock(heldMutex_);
        // Always read from disk here, not from stamps: a change within the file system's
        // time resolution must not be written over.
        const DiskView disk = diskView();
        // On a mismatch the answer carries the disk's version and document so the page can
        // reconcile. When the disk still matches the held version, the If-Match was simply older
        // than the held one, so the held document is sent.
        if (!ifMatchAllows(*ifMatch, disk.version)) {
            Json extra = {{"etag", disk.version},
                          {"project", disk.document ? *disk.document : Json(nullptr)}};
            if (!disk.error.empty()) extra["disk_error"] = disk.error;
            if (!disk.changed) extra["project"] = held_.document;
            return errorAnswer({ErrorKind::VersionStale,
                                disk.changed ? "project.json changed on disk since this version was loaded"
                                             : "project.json was saved from elsewhere since this version was "
                                               "loaded"},
                               extra);
        }
        const std::string text = writeProjectDocument(*parsed.document);
        try {
            // A failed write returns before adopt(), so the held document and version stay as they
            // were.
            saveAtomically(options_.projectDir / SideFiles::kProjectDocument, text);
        } catch (const SystemError& error) {
            return errorAnswer({ErrorKind::SaveFailed, error.what()});
        }
        adopt(std::move(*parsed.document), versionTag(text));
        // Copied while still locked: once the lock is released, another request may replace
        // held_.version.
        version = held_.version;
    }
    nudgeStage();
    // Answered at once: the window and the frames show the edit while the check, which
    // compiles every program, runs after it (GET /api/check?etag= waits for that check).
    return withVersion(jsonAnswer({{"saved", true}, {"etag", version}}), version);
}

Answer EditorSession::reload() {
    std::lock_guard lock(heldMutex_);
    DiskDocument disk = readDiskDocument(options_.projectDir / SideFiles::kProjectDocument);
    // An unreadable file changes nothing held; the answer still reports the disk's version and its
    // error.
    if (!disk.document)
        return errorAnswer({ErrorKind::DoesNotRead, disk.error + "; the editor keeps its document"},
                           {{"etag", disk.version}, {"disk_error", disk.error}});
    adopt(std::move(*disk.document), disk.version);
    nudgeStage();
    return withVersion(jsonAnswer(held_.document), held_.version);
}

Answer EditorSession::check(const std::optional<std::string>& version) {
    std::unique_lock lock(heldMutex_);
    // The check of `version` once it has run, while it is still the held one.
    checked_.wait_for(lock, kCheckWait, [&] {
        // Returns at once without a version, or when a newer save has replaced the awaited one.
        // Otherwise it returns once that revision is checked or the session closes. After
        // kCheckWait it answers anyway, and "current" tells whether the messages belong to the
        // held revision.
        return !version || held_.version != *version || held_.checkedRevision == held_.revision ||
               held_.closing;
    });
    return jsonAnswer({{"messages", held_.messages},
                       {"etag", held_.version},
                       {"current", held_.checkedRevision == held_.revision}});
}

Answer EditorSession::status() {
    std::lock_guard lock(heldMutex_);
    Json changed = Json::array();
    Json answer = {{"window", windowOpen_.load()},
                   {"etag", held_.version},
                   {"programs", held_.programs},
                   {"current", held_.checkedRevision == held_.revision}};
    // Between saves only a changed stamp makes the file worth reading.
    if (stampOf(options_.projectDir / SideFiles::kProjectDocument) != held_.documentStamp) {
        const DiskView disk = diskView();
        if (disk.changed) {
            changed.push_back(SideFiles::kProjectDocument);
            // Set only when the file really differs, not merely when its stamp moved.
            answer["diskEtag"] = disk.version;
            if (!disk.error.empty()) answer["disk_error"] = disk.error;
        }
    }
    answer["changedOnDisk"] = changed;
    return jsonAnswer(answer);
}

// ---------------------------------------------------------------------------------------
// The transport

Answer EditorSession::transport() {
    std::lock_guard lock(heldMutex_);
    return jsonAnswer(transportJson(held_.transport, windowOpen_.load()));
}

Answer EditorSession::putTransport(const std::string& body) {
    Json request;
    try {
        request = parseJsonText(body, "the transport sent");
    } catch (const ContentError& error) {
        return errorAnswer({ErrorKind::BadRequest, error.what()});
    }
    const auto bad = [](const char* what) { return errorAnswer({ErrorKind::BadRequest, what}); };
    if (!request.is_object()) return bad("the transport is a JSON object");
    std::optional<bool> playing;
    std::optional<double> beat;
    // Outer empty: the loop is left as it is. Inner empty (JSON null): the loop is cleared.
    std::optional<std::optional<BeatLoop>> loop;
    if (request.contains("playing")) {
        if (!request["playing"].is_boolean()) return bad("\"playing\" is true or false");
        playing = request["playing"].get<bool>();
    }
    if (request.contains("beat")) {
        beat = finiteNumber(request["beat"]);
        if (!beat) return bad("\"beat\" is a number");
    }
    if (request.contains("loop")) {
        const Json& range = request["loop"];
        if (range.is_null()) {
            loop.emplace();
        } else {
            const char* const wrong = "\"loop\" is null or [a, b] with b after a";
            if (!range.is_array() || range.size() != 2) return bad(wrong);
            const auto a = finiteNumber(range[0]);
            const auto b = finiteNumber(range[1]);
            // !(b > a) also rejects equal bounds, e.g. [4, 4].
            if (!a || !b || !(*b > *a)) return bad(wrong);
            loop.emplace(BeatLoop{*a, *b});
        }
    }
    Answer answer;
    {
        std::lock_guard lock(heldMutex_);
        const double now = editorNowMs();
        PlaybackClock clock = clockOf(held_.transport);
        // The seek comes first, so a request with both beat and playing acts at the requested
        // beat.
        if (beat) clock.seek(*beat, now);
        if (playing && *playing) clock.play(now);
        if (playing && !*playing) clock.pause(now);
        if (loop) clock.setLoop(*loop);
        held_.transport = transportAt(clock, now);
        // The stage thread compares this counter with its own copy and reseeks the window's music
        // when they differ.
        ++held_.transportChange;
        answer = jsonAnswer(transportJson(held_.transport, windowOpen_.load()));
    }
    nudgeStage();
    return answer;
}

// ---------------------------------------------------------------------------------------
// The music

std::optional<MusicFile> EditorSession::musicOf(const Json& document, std::optional<Failure>& failure) {
    const FileStamp stamp = stampOf(options_.projectDir / Demo::kMusicFile);
    // The key joins a hash of the document's music entry with the music file's change time and
    // size. A change to either drops the bytes, the decoding and the overview together.
    const std::string key = std::to_string(std::hash<std::string>()(document.value("music", Json()).dump())) +
                            "/" + std::to_string(stamp.changed_ns) + "/" + std::to_string(stamp.size);
    std::lock_guard lock(musicMutex_);
    // Null bytes also mean an earlier read failed, so that read is tried again on the next call.
    if (music_.key != key || !music_.bytes) {
        music_ = CachedMusic{};
        try {
            const ByteBuffer bytes =
                takeBlob(document, "music", Demo::kMusicFile, SideFiles(options_.projectDir));
            music_.bytes = std::make_shared<const std::string>(bytes.bytes.begin(), bytes.bytes.end());
            music_.key = key;
        } catch (const ContentError& error) {
            failure = Failure{ErrorKind::NoMusic, std::string("no music: ") + error.what()};
            return {};
        }
    }
    // An empty blob counts as no music, the same as a failed read.
    if (music_.bytes->empty()) {
        failure = Failure{ErrorKind::NoMusic, "the production has no music"};
        return {};
    }
    return MusicFile{music_.bytes, contentTypeOfSound(*music_.bytes)};
}

std::optional<MusicFile> EditorSession::music(std::optional<Failure>& failure) {
    Json document;
    {
        std::lock_guard lock(heldMutex_);
        // The document is copied so the slow read of the music runs without holding heldMutex_.
        document = held_.document;
    }
    return musicOf(document, failure);
}

std::shared_ptr<const DecodedMusic> EditorSession::decodedMusic(const Json& document) {
    std::optional<Failure> failure;
    const std::optional<MusicFile> file = musicOf(document, failure);
    if (!file) return nullptr;
    // Decoding takes a while; the music's bytes are served meanwhile.
    std::lock_guard decoding(decodeMutex_);
    {
        std::lock_guard lock(musicMutex_);
        // Pointer comparison: different bytes mean musicOf replaced the cache while this call
        // waited for decodeMutex_.
        if (music_.bytes != file->bytes) return nullptr; // replaced meanwhile; the next call decodes it
        if (music_.decodeTried) return music_.decoded;
    }
    const std::string& bytes = *file->bytes;
    std::shared_ptr<DecodedMusic> decoded;
    // Decoding needs the mixer's format, and the size must fit in an int.
    if (audioOpen_ && bytes.size() <= size_t(INT_MAX)) {
        decoded = decodeWholeMusic(bytes.data(), bytes.size(), audio_);
        if (!decoded) logFormat(LogLevel::Warning, "tool", "The music does not decode: %s", Mix_GetError());
    }
    std::lock_guard lock(musicMutex_);
    // The result is stored only if the bytes are still the cached ones. A failed decoding is
    // stored as null with decodeTried set, so it is not attempted again until the bytes change.
    if (music_.bytes == file->bytes) {
        music_.decodeTried = true;
        music_.decoded = decoded;
    }
    return decoded;
}

namespace {

// What `beatline tempo` says of the decoded music, as the project would write it; null
// without a steady beat.
Json detectedTempoJson(const DecodedMusic& music) {
    // pcm holds interleaved samples: 88200 stereo samples make 44100 frames.
    const MonoMusic mono = monoForTempo(music.pcm.data(), music.pcm.size() / size_t(music.channels),
                                        music.channels, music.frequency);
    const TempoEstimate estimate = detectTempo(mono.samples.data(), mono.samples.size(), mono.sampleRate);
    return estimate.bpm > 0.0 ? tempoJson(estimate) : Json();
}

} // namespace

Answer EditorSession::analysis() {
    Json document;
    {
        std::lock_guard lock(heldMutex_);
        document = held_.document;
    }
    std::optional<Failure> failure;
    // Called first so a missing music file reports NoMusic rather than a decoding failure.
    if (!musicOf(document, failure)) return errorAnswer(*failure);
    const std::shared_ptr<const DecodedMusic> decoded = decodedMusic(document);
    if (!decoded) return errorAnswer({ErrorKind::DoesNotRead, "the music does not decode"});
    std::lock_guard lock(musicMutex_);
    // The overview is rebuilt only when the decoded music changed, since analysing it is the
    // costly part.
    if (!music_.overview || music_.decoded != decoded) {
        const MusicOverview overview =
            overviewOf(decoded->pcm.data(), decoded->pcm.size() / size_t(decoded->channels),
                       decoded->frequency, decoded->channels);
        music_.overview =
            overviewJson(overview, jsonFloat(document, "bpm"), jsonFloat(document, "beat_offset"));
        (*music_.overview)["detectedTempo"] = detectedTempoJson(*decoded);
    }
    Json overview = *music_.overview;
    // Tempo and offset come from the current document on every call, because edits change them
    // without touching the music.
    overview["bpm"] = jsonFloat(document, "bpm");
    overview["beatOffset"] = jsonFloat(document, "beat_offset");
    return jsonAnswer(overview);
}

// ---------------------------------------------------------------------------------------
// Frames as PNG

Answer EditorSession::frame(double beat, int width, int height) {
    uint64_t revision = 0;
    {
        std::lock_guard lock(heldMutex_);
        // Read before the cache lookup: a cached PNG answers only while the held revision is the
        // same one it was drawn from.
        revision = held_.revision;
    }
    const auto pngAnswer = [](const std::shared_ptr<const std::string>& png, double drawn) {
        Answer answer{200, *png, "image/png"};
        char text[32];
        // %.17g prints enough digits for the beat to read back as exactly the same double.
        std::snprintf(text, sizeof(text), "%.17g", drawn);
        answer.headers.emplace_back("X-Frame-Beat", text);
        return answer;
    };
    {
        std::lock_guard lock(encodeMutex_);
        const EncodedFrame& last = lastFrame_;
        if (last.png && last.revision == revision && last.beat == beat && last.width == width &&
            last.height == height)
            return pngAnswer(last.png, beat);
    }
    // The beat drawn can differ from the one asked for, because a newer request for the same size
    // may have replaced this one; outcome.beat is what gets reported and cached.
    const FrameOutcome outcome = framePixels(beat, width, height);
    if (outcome.failure) return errorAnswer(*outcome.failure);
    // Requests that shared one drawing share its encoding too.
    std::lock_guard lock(encodeMutex_);
    EncodedFrame& last = lastFrame_;
    // Skipped when a concurrent request sharing this drawing has already stored it, so each
    // drawing is encoded only once.
    if (!(last.png && last.revision == outcome.revision && last.beat == outcome.beat && last.width == width &&
          last.height == height))
        last = {outcome.revision, outcome.beat, width, height,
                std::make_shared<const std::string>(encodePng(*outcome.pixels))};
    return pngAnswer(last.png, outcome.beat);
}

} // namespace beatline::tool
