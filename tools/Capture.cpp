#include "tools/Arguments.h"
#include "tools/CaptureAudio.h"
#include "tools/Commands.h"
#include "tools/FramePng.h"
#include "tools/Subprocess.h"

#include "app/Interruption.h"
#include "app/PlaybackClock.h"
#include "app/Stage.h"
#include "audio/WaveFile.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "content/SystemError.h"
#include "content/WholeFile.h"
#include "platform/HiddenGlContext.h"

#include <GL/glew.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace beatline::tool {

namespace {

constexpr int kMaxFps = 240;
constexpr int kMaxSide = 8192;
constexpr int64_t kMaxFrames = 10'000'000;

// How a video container is encoded: first the picture alone, then the soundtrack muxed in.
struct VideoFormat {
    const char* extension;
    const char* muxer;
    std::vector<std::string> videoCodec;
    std::vector<std::string> audioCodec;
};

const VideoFormat kVideoFormats[] = {
    {".mp4",
     "mp4",
     {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"},
     {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"}},
    {".mkv",
     "matroska",
     {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"},
     {"-c:a", "flac"}},
    {".webm",
     "webm",
     {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-crf", "32", "-b:v", "0", "-pix_fmt",
      "yuv420p"},
     {"-c:a", "libopus", "-b:a", "160k"}},
};

const VideoFormat* videoFormatOf(const std::filesystem::path& output) {
    for (const VideoFormat& format : kVideoFormats)
        if (output.extension() == format.extension) return &format;
    return nullptr;
}

struct Size {
    int width = 1280;
    int height = 720;
};

Size parseSize(const std::string& text) {
    int width = 0, height = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &end) != 2 || width < 16 || height < 16 ||
        width > kMaxSide || height > kMaxSide)
        throw UsageError("--size needs WIDTHxHEIGHT, each 16 to " + std::to_string(kMaxSide) + ", not \"" +
                             text + "\"",
                         "--size");
    return {width, height};
}

// In double precision: frame counts and frame beats are computed from it exactly as typed.
double parseBeat(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double beat = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(beat))
        throw UsageError(option + " needs a beat number, not \"" + text + "\"", option);
    return beat;
}

std::string formatBeat(double beat) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", beat + 0.0);
    return text;
}

int parseFps(const std::string& text) {
    char* end = nullptr;
    const long fps = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || fps < 1 || fps > kMaxFps)
        throw UsageError("--fps needs a whole number from 1 to " + std::to_string(kMaxFps), "--fps");
    return int(fps);
}

// Where frames go: a folder of PNG files with the soundtrack as WAV beside them, or a
// video file made by ffmpeg.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // `rgba` is bottom-up, as GL reads it.
    virtual void frame(int64_t index, const std::vector<uint8_t>& rgba) = 0;
    // The soundtrack of exactly the frames written; makes the output whole.
    virtual void finish(const std::vector<int16_t>& soundtrack, int frequency, int channels) = 0;
    // Removes what a failed capture left.
    virtual void discard() = 0;
};

class PngSequence : public FrameSink {
  public:
    PngSequence(std::filesystem::path folder, Size size) : folder_(std::move(folder)) {
        existed_ = std::filesystem::exists(folder_);
        std::filesystem::create_directories(folder_);
        pixels_.width = size.width;
        pixels_.height = size.height;
    }
    void frame(int64_t index, const std::vector<uint8_t>& rgba) override {
        char name[32];
        std::snprintf(name, sizeof(name), "frame-%06lld.png", (long long)index);
        pixels_.rgba = rgba;
        const std::string png = encodePng(pixels_);
        writeWholeFile((folder_ / name).string(), png.data(), png.size());
    }
    void finish(const std::vector<int16_t>& soundtrack, int frequency, int channels) override {
        const std::vector<uint8_t> wave = waveFile(soundtrack.data(), soundtrack.size(), channels, frequency);
        writeWholeFile((folder_ / "soundtrack.wav").string(), wave.data(), wave.size());
    }
    void discard() override {
        std::error_code ignored;
        if (existed_)
            for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
                std::filesystem::remove_all(entry.path(), ignored);
        else
            std::filesystem::remove_all(folder_, ignored);
    }

  private:
    std::filesystem::path folder_;
    bool existed_ = false;
    FramePixels pixels_;
};

class FfmpegVideo : public FrameSink {
  public:
    FfmpegVideo(std::filesystem::path output, const VideoFormat& format, Size size, int fps)
        : output_(std::move(output)), format_(format), fps_(fps) {
        std::vector<std::string> argv = {
            "ffmpeg",     "-hide_banner",
            "-loglevel",  "error",
            "-nostdin",   "-y",
            "-f",         "rawvideo",
            "-pix_fmt",   "rgba",
            "-s",         std::to_string(size.width) + "x" + std::to_string(size.height),
            "-framerate", std::to_string(fps),
            "-i",         "pipe:0",
            "-vf",        "vflip"};
        argv.insert(argv.end(), format.videoCodec.begin(), format.videoCodec.end());
        argv.insert(argv.end(), {"-f", "matroska", picturePath().string()});
        encoder_ = std::make_unique<Subprocess>(argv, true);
    }
    ~FfmpegVideo() override { removeTemporaries(); }

    void frame(int64_t, const std::vector<uint8_t>& rgba) override {
        if (!encoder_->write(rgba.data(), rgba.size()))
            throw SystemError("ffmpeg", "ffmpeg stopped taking frames");
    }

    void finish(const std::vector<int16_t>& soundtrack, int frequency, int channels) override {
        const int status = encoder_->finish();
        if (status != 0)
            throw SystemError("ffmpeg",
                              "ffmpeg could not encode the frames (status " + std::to_string(status) + ")");
        const std::filesystem::path sound = output_.string() + ".partial.pcm";
        writeWholeFile(sound.string(), soundtrack.data(), soundtrack.size() * 2);
        std::vector<std::string> argv = {"ffmpeg",    "-hide_banner",
                                         "-loglevel", "error",
                                         "-nostdin",  "-y",
                                         "-i",        picturePath().string(),
                                         "-f",        "s16le",
                                         "-ar",       std::to_string(frequency),
                                         "-ac",       std::to_string(channels),
                                         "-i",        sound.string(),
                                         "-map",      "0:v:0",
                                         "-map",      "1:a:0",
                                         "-c:v",      "copy"};
        argv.insert(argv.end(), format_.audioCodec.begin(), format_.audioCodec.end());
        argv.insert(argv.end(), {"-f", format_.muxer, muxedPath().string()});
        const int muxed = runProgram(argv);
        if (muxed != 0)
            throw SystemError("ffmpeg",
                              "ffmpeg could not add the soundtrack (status " + std::to_string(muxed) + ")");
        std::filesystem::rename(muxedPath(), output_);
    }

    void discard() override { removeTemporaries(); }

  private:
    std::filesystem::path picturePath() const { return output_.string() + ".partial.mkv"; }
    std::filesystem::path muxedPath() const { return output_.string() + ".partial"; }
    void removeTemporaries() {
        std::error_code ignored;
        for (const auto& path :
             {picturePath(), muxedPath(), std::filesystem::path(output_.string() + ".partial.pcm")})
            std::filesystem::remove(path, ignored);
    }

    std::filesystem::path output_;
    const VideoFormat& format_;
    int fps_;
    std::unique_ptr<Subprocess> encoder_;
};

// Frames done, frames per second and time left: redrawn in place on a terminal, one
// line every tenth otherwise.
class Progress {
  public:
    explicit Progress(int64_t total) : total_(total), start_(std::chrono::steady_clock::now()) {}

    void update(int64_t done) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double fps = seconds > 0 ? double(done) / seconds : 0.0;
        const int64_t left = fps > 0 ? int64_t(double(total_ - done) / fps) : 0;
        constexpr int kWidth = 30;
        const int filled = int(done * kWidth / std::max<int64_t>(total_, 1));
        char line[160];
        std::snprintf(line, sizeof(line), "[%.*s%.*s] %lld/%lld frames  %.1f fps  %lld:%02lld left", filled,
                      "##############################", kWidth - filled, "------------------------------",
                      (long long)done, (long long)total_, fps, (long long)(left / 60),
                      (long long)(left % 60));
        if (terminal_) {
            std::fprintf(stderr, "\r%s", line);
            std::fflush(stderr);
            if (done == total_) std::fputc('\n', stderr);
        } else if (done * 10 / std::max<int64_t>(total_, 1) != lastTenth_ || done == total_) {
            lastTenth_ = done * 10 / std::max<int64_t>(total_, 1);
            logLine(LogLevel::Info, "tool", line);
        }
    }
    void end() {
        if (terminal_) std::fputc('\n', stderr);
    }

  private:
    int64_t total_;
    std::chrono::steady_clock::time_point start_;
    bool terminal_ = isatty(2) != 0;
    int64_t lastTenth_ = -1;
};

// Frames from `from` to `to` inclusive, one every 1/fps seconds. A span that is a whole
// number of frames in decimal (0.7 beats at 60 bpm and 10 fps) may come out a hair
// below it in binary; that hair is not a missing frame.
int64_t frameCountOf(double from, double to, double bpm, int fps) {
    const double span = (to - from) * 60.0 / bpm * fps;
    return int64_t(std::floor(span + 1e-9 * std::max(1.0, span))) + 1;
}

// Where a capture's sound lies on the music's own timeline, in audio frames from the
// music's start (negative before it). The mixer's chunks lie on a grid counted from there,
// whatever beat the capture starts at, so the chunk the analysis shows with a frame and
// the chunk a sample starts on are those of playback; and mixing begins kLeadInChunks
// before the chunk of the first frame, long enough for everything that remembers where
// mixing began to forget it (the analysis keeps one chunk, the decoder and its
// resampler a few hundred frames after a seek). So a frame depends on its beat only,
// and captures of neighbouring beat ranges join into the capture of both.
constexpr int64_t kLeadInChunks = 4;

struct SoundSpan {
    double from_seconds = 0.0; // the first frame's time in the music
    int frequency = 44100;
    int fps = 30;
    int64_t mix_start = 0; // the first audio frame mixed, on the chunk grid

    // The audio frame playing when frame `index` shows; also where the soundtrack of
    // the frames before `index` ends. A hair above the product, so a time that is a
    // whole audio frame in decimal does not fall one short in binary.
    int64_t audioFrameOf(int64_t index) const {
        return int64_t(std::floor((from_seconds + double(index) / fps) * frequency + 1e-6));
    }
};

SoundSpan soundSpanOf(double fromSeconds, int frequency, int fps) {
    SoundSpan span{fromSeconds, frequency, fps, 0};
    const int64_t first = span.audioFrameOf(0);
    constexpr int64_t chunk = CaptureAudio::kChunkFrames;
    const int64_t firstChunk = first >= 0 ? first / chunk : -((-first + chunk - 1) / chunk);
    span.mix_start = (firstChunk - kLeadInChunks) * chunk;
    return span;
}

// Where the music is when mixing starts, for CaptureAudio::start: a quarter frame past
// the grid line, so a decoder that truncates seconds to frames seeks onto the line.
double musicSecondsAt(int64_t audioFrame, int frequency) {
    return audioFrame >= 0 ? (double(audioFrame) + 0.25) / frequency : double(audioFrame) / frequency;
}

// The output must not hold anything already: a video file is new, a folder new or empty.
void refuseExistingOutput(const std::filesystem::path& output, bool video) {
    if (!std::filesystem::exists(output)) return;
    if (video) throw ContentError(output.string() + " already exists; capture never replaces a file");
    if (!std::filesystem::is_directory(output) || !std::filesystem::is_empty(output))
        throw ContentError(output.string() + " already exists and is not an empty folder");
}

} // namespace

int capture(const std::vector<std::string>& args) {
    const Arguments parsed =
        parseArguments(args, {"-o", "--fps", "--size", "--from", "--to", "--shadow-size"}, {});
    if (parsed.positional.size() != 1 || !parsed.option("-o"))
        throw UsageError{"capture needs INPUT and -o OUT (a folder, or a .mp4, .mkv or .webm file)"};
    const std::filesystem::path output = *parsed.option("-o");
    const int fps = parsed.option("--fps") ? parseFps(*parsed.option("--fps")) : 30;
    const Size size = parsed.option("--size") ? parseSize(*parsed.option("--size")) : Size{};
    const int32_t shadowSize = parseShadowSize(parsed);
    const VideoFormat* video = videoFormatOf(output);
    if (!video && output.has_extension() && !std::filesystem::is_directory(output))
        throw UsageError{"capture cannot write " + output.extension().string() +
                         " files; -o takes a folder (PNG frames and a WAV soundtrack) or a .mp4, .mkv or "
                         ".webm file"};
    if (video && (size.width % 2 || size.height % 2))
        throw UsageError{"video needs an even width and height"};
    refuseExistingOutput(output, video != nullptr);

    TTF_Init();
    std::unique_ptr<Demo> demo = readInput(parsed.positional[0]);
    if (!(demo->bpm > 0.0f))
        throw ContentError("The production's tempo is not positive; it has no beats to capture");
    // By default what playback shows: from the music's start to the end beat.
    const double from =
        parsed.option("--from") ? parseBeat("--from", *parsed.option("--from")) : -double(demo->beat_offset);
    double to = demo->end_beat;
    if (parsed.option("--to"))
        to = parseBeat("--to", *parsed.option("--to"));
    else if (demo->end_beat >= 10000.0f)
        throw UsageError("this production never ends: give --to BEAT", "--to");
    else if (from > to)
        throw UsageError{"--from " + formatBeat(from) + " is past the production's end beat " +
                         formatBeat(to) + "; give --to BEAT to capture beyond it"};
    if (!(to >= from)) throw UsageError("--to must not come before --from", "--to");
    const double secondsPerBeat = 60.0 / double(demo->bpm);
    const int64_t frames = frameCountOf(from, to, double(demo->bpm), fps);
    if (frames > kMaxFrames) throw UsageError{"that is more than " + std::to_string(kMaxFrames) + " frames"};

    catchInterruptions();
    HiddenGlContext gl(size.width, size.height);
    if (!gl.valid())
        throw SystemError("GL context",
                          "capture needs a display for GL (" + gl.error() +
                              "); without one, run it under xvfb-run -a -s \"-screen 0 1920x1080x24\"");
    CaptureAudio audio;
    // Made after the mixer and the context, so it goes first and its sounds and GL
    // objects are freed while both are still there.
    Stage stage(std::move(demo), StageSettings{DisplaySize{size.width, size.height, size.width, size.height},
                                               AudioFormat{audio.frequency(), audio.channels()}, shadowSize});
    printCompileFailures(stage);
    stage.warmUp();
    const Demo& production = stage.production();

    std::unique_ptr<FrameSink> sink;
    if (video)
        sink = std::make_unique<FfmpegVideo>(output, *video, size, fps);
    else
        sink = std::make_unique<PngSequence>(output, size);

    int64_t done = 0;
    const SoundSpan sound =
        soundSpanOf((from + double(production.beat_offset)) * secondsPerBeat, audio.frequency(), fps);
    try {
        audio.start(*production.music, musicSecondsAt(sound.mix_start, audio.frequency()));
        std::vector<uint8_t> pixels;
        Progress progress(frames);
        for (; done < frames && !caughtInterruption(); ++done) {
            audio.mixUntil(sound.audioFrameOf(done) - sound.mix_start);
            const float beat = PlaybackClock::frameBeat(from, done, production.bpm, fps);
            stage.render(beat, audio.analysis(), FrameTarget{&pixels, nullptr});
            sink->frame(done, pixels);
            progress.update(done + 1);
        }
        if (caughtInterruption()) progress.end();
        // The soundtrack of exactly the frames written: from the first frame's time to
        // where the next frame would show, so neighbouring ranges join without a gap.
        const int64_t soundStart = sound.audioFrameOf(0) - sound.mix_start;
        const int64_t soundEnd = sound.audioFrameOf(done) - sound.mix_start;
        if (soundEnd > 0) audio.mixUntil(soundEnd - 1);
        audio.stop();
        const auto channels = size_t(audio.channels());
        const std::vector<int16_t>& mixed = audio.soundtrack();
        const size_t end = std::min(size_t(soundEnd) * channels, mixed.size());
        const std::vector<int16_t> soundtrack(mixed.begin() +
                                                  ptrdiff_t(std::min(size_t(soundStart) * channels, end)),
                                              mixed.begin() + ptrdiff_t(end));
        if (done == 0) {
            sink->discard();
        } else {
            sink->finish(soundtrack, audio.frequency(), audio.channels());
        }
    } catch (...) {
        audio.stop();
        sink->discard();
        throw;
    }
    if (caughtInterruption()) {
        if (done == 0)
            logLine(LogLevel::Failure, "tool", "Capture interrupted before its first frame: nothing written");
        else
            logFormat(LogLevel::Failure, "tool",
                      "Capture interrupted: %s holds the first %lld of %lld frames", output.string().c_str(),
                      (long long)done, (long long)frames);
        return interruptionExitStatus();
    }
    logFormat(LogLevel::Info, "tool", "Captured %lld frames (%dx%d, %d fps, beats %g to %g) -> %s",
              (long long)frames, size.width, size.height, fps, double(from) + 0.0, double(to),
              output.string().c_str());
    return 0;
}

} // namespace beatline::tool
