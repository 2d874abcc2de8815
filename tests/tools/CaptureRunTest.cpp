/*
 * Runs the built beatline executable's capture command on small projects written into temporary
 * directories, then checks what it leaves: numbered PNG frames, a soundtrack.wav, or a video
 * probed with ffmpeg and ffprobe. oneEffect writes a one-effect project, capture runs the tool and
 * reports its output on failure, and readPng decodes a frame through SDL_image into packed RGB for
 * pixel checks. The tests cover the beat each frame shows, exact frame counts, byte-for-byte
 * repeatability, the sound analysis reaching a shader, sample timing in a video, interruption,
 * refusals, and a skinned, self-shadowed model.
 */
#include "audio/SoundAnalysis.h"
#include "content/Base64.h"
#include "content/WholeFile.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wave.h"

#include "tests/support/Shaders.h"
#include <SDL_image.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

using namespace beatline;

namespace {

// Row 0 of the sound texture (the spectrum), one texel per pixel column.
constexpr const char* kSpectrumShader =
    "#version 150\nuniform sampler2D sound_texture;\nout vec4 colour;\n"
    "void main() {\n"
    "  colour = vec4(texture(sound_texture, vec2(gl_FragCoord.x / 1024.0, 0.25)).rgb, 1.0);\n}\n";

// Missing parent directories are created first, so callers can write deep into a fresh project.
void writeFile(const std::filesystem::path& path, const void* data, size_t length) {
    std::filesystem::create_directories(path.parent_path());
    writeWholeFile(path.string(), data, length);
}
void writeFile(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text.data(), text.size());
}

// One full-screen effect with `fragment` from beat 0 on, at `bpm`.
Json oneEffect(const std::filesystem::path& project, const std::string& fragment, double bpm,
               double endBeat) {
    // The event runs from beat 0 to one beat past endBeat, so it covers every frame up to the
    // production's end.
    writeFile(project / "resources/quad.vert", test::kQuadVertex);
    writeFile(project / "resources/main.frag", fragment);
    Json document = test::emptyProduction(endBeat);
    document["bpm"] = bpm;
    document["shaders"] = Json::parse(R"([{"vertex_shader_filename": "resources/quad.vert",
        "fragment_shader_filename": "resources/main.frag", "uniform_defs": []}])");
    document["effects"] = Json::parse(R"([{"name": "main", "program": "resources/main.frag", "textures": [],
        "effects": [], "font_textures": [], "feedback": false, "screen_texture": false}])");
    document["events"] = Json::array({{{"name", "main"},
                                       {"type", 1},
                                       {"effect", "main"},
                                       {"start_beat", 0.0},
                                       {"end_beat", endBeat + 1},
                                       {"visible", "true"},
                                       {"control_points", Json::object()}}});
    return document;
}

// The tool runs inside the temporary directory, so relative project and output paths resolve
// there; on failure its captured output goes into the test failure.
int capture(const test::TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> command = {test::builtExecutable("beatline").string(), "capture"};
    command.insert(command.end(), args.begin(), args.end());
    const int status = test::run(command, dir.path(), dir / "capture.txt");
    if (status != 0) ADD_FAILURE() << test::readText(dir / "capture.txt");
    return status;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Offset of pixel (x, y) in the packed rows: with width 32, pixel (5, 5) starts at (5 * 32 +
    // 5) * 3 = 495. Sizes are widened before multiplying.
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Image readPng(const std::filesystem::path& path) {
    // An unreadable file gives an Image of width 0, which the callers' width asserts catch.
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return {};
    // Converting to 3-byte RGB lets rows be copied without regard to the file's own pixel format.
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    Image image{surface->w, surface->h, {}};
    for (int y = 0; y < surface->h; ++y) {
        // Rows are copied one at a time because pitch may pad a row beyond width * 3 bytes.
        const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        image.rgb.insert(image.rgb.end(), row, row + surface->w * 3);
    }
    SDL_FreeSurface(surface);
    return image;
}

// Six-digit zero-padded names: index 7 gives frame-000007.png.
std::string frameName(int index) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%06d.png", index);
    return name;
}

// Frame i shows beat from + i * bpm / 60 / fps, and two captures agree byte for byte.
TEST(CaptureRun, FramesShowTheirBeatAndRepeatExactly) {
    test::TempDir dir;
    const Json document = oneEffect(dir / "project", test::kBeatShader, 100.0, 8.0);
    writeFile(dir / "project/project.json", document.dump(2));
    const std::vector<std::string> args = {"project", "--fps", "24",   "--size", "32x16",
                                           "--from",  "1.5",   "--to", "4"};
    auto withOutput = [&](const char* out) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-o", out});
        return all;
    };
    ASSERT_EQ(capture(dir, withOutput("first")), 0);
    ASSERT_EQ(capture(dir, withOutput("second")), 0);

    // Beats 1.5 to 4 at 100 bpm are 2.5 * 60 / 100 = 1.5 s, or 36 intervals at 24 fps, so frames 0
    // to 36 exist and frame 37 must not.
    const int frames = int(std::floor((4.0 - 1.5) * 60.0 / 100.0 * 24)) + 1;
    EXPECT_FALSE(std::filesystem::exists(dir / "first" / frameName(frames)));
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        const std::string name = frameName(i);
        ASSERT_TRUE(std::filesystem::exists(dir / "first" / name));
        EXPECT_EQ(test::readText(dir / "first" / name), test::readText(dir / "second" / name));
        const Image image = readPng(dir / "first" / name);
        ASSERT_EQ(image.width, 32);
        const uint8_t* pixel = image.at(5, 5);
        // Red is read as the high byte and green as the low byte of beat times 16, so red 0 and
        // green 24 mean beat 1.5; the tolerance is half of one 1/16 step.
        const double beat = (pixel[0] * 256 + pixel[1]) / 16.0;
        // Frame 12 should show 1.5 + 12 * 100 / 60 / 24 = 2.333 beats.
        EXPECT_NEAR(beat, 1.5 + i * 100.0 / 60.0 / 24.0, 1.0 / 32.0);
    }
    EXPECT_EQ(test::readText(dir / "first/soundtrack.wav"), test::readText(dir / "second/soundtrack.wav"));
}

// The music runs through the player's analysis chunk by chunk: a steady sine shows the
// spectrum the analysis makes of it in every frame.
TEST(CaptureRun, SpectrumOfASineInEveryFrame) {
    test::TempDir dir;
    Json document = oneEffect(dir / "project", kSpectrumShader, 60.0, 1.0);
    const std::vector<int16_t> sine = test::sineFrames(44100 * 3, 32, 30000);
    const std::vector<uint8_t> wav = test::wavFile(sine);
    // The WAV bytes are stored as resources/music.mp3 and the document's music key is erased; the
    // frames below depend on the capture playing this file as the music.
    writeFile(dir / "project/resources/music.mp3", wav.data(), wav.size());
    document.erase("music");
    writeFile(dir / "project/project.json", document.dump(2));
    // With no --to the capture runs to end beat 1, which at 60 bpm is one second, 20 intervals at
    // 20 fps, so the 21 frames the loop below reads.
    ASSERT_EQ(capture(dir, {"project", "-o", "frames", "--fps", "20", "--size", "1024x16", "--from", "0"}),
              0);

    // What the analysis makes of one chunk of that sine: a period of 32 frames fits a
    // 1024-frame chunk exactly, so every chunk is alike.
    SoundAnalysis analysis;
    // 1024 frames of two 16-bit samples are 1024 * 4 bytes, one chunk.
    analysis.analyse(reinterpret_cast<const Uint8*>(sine.data()), 1024 * 4);
    const uint8_t* expected = analysis.pixels();
    int peak = 0;
    for (int x = 0; x < 1024; ++x)
        if (expected[x * 4] > expected[peak * 4]) peak = x;
    ASSERT_GT(expected[peak * 4], 200);

    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE(i);
        const Image image = readPng(dir / "frames" / frameName(i));
        ASSERT_EQ(image.width, 1024);
        // The peak, a texel at half its position and one far above it are checked on row 8; the
        // shader samples row 0 of the sound texture whatever the pixel's y, and a tolerance of 1
        // absorbs rounding.
        for (int x : {peak, peak / 2, 900})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(image.at(x, 8)[c], expected[x * 4 + c], 1) << "texel " << x;
    }
}

// Noise from a fixed seed: no two analysis chunks alike, the same every run.
std::vector<int16_t> noiseFrames(int frames, uint32_t seed, int amplitude) {
    // Two values per frame, one for each channel.
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (int16_t& sample : samples) {
        // A linear congruential step, wrapping modulo 2 to the 32nd; a fixed seed gives the same
        // noise every run.
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits are folded into -amplitude to amplitude: for amplitude 12000, (seed >>
        // 16) % 24001 - 12000.
        sample = int16_t(int(seed >> 16) % (2 * amplitude + 1) - amplitude);
    }
    return samples;
}

// Music and a sample of noise under a shader that shows the sound texture: two captures
// agree byte for byte, frames and soundtrack, though every frame's analysis differs.
TEST(CaptureRun, MusicSampleAndSoundTextureRepeatExactly) {
    test::TempDir dir;
    Json document = oneEffect(dir / "project", kSpectrumShader, 120.0, 4.0);
    const std::vector<uint8_t> music = test::wavFile(noiseFrames(44100 * 3, 7, 12000));
    writeFile(dir / "project/resources/music.mp3", music.data(), music.size());
    document.erase("music");
    const std::vector<uint8_t> sample = test::wavFile(noiseFrames(4410, 11, 20000));
    writeFile(dir / "project/resources/hiss.wav", sample.data(), sample.size());
    // The sample is named by its path, and the event below refers to it by that same name.
    document["audio_samples"] = Json::parse(R"([{"name": "resources/hiss.wav"}])");
    document["events"].push_back({{"name", "hiss"},
                                  {"type", 2},
                                  {"audio_sample", "resources/hiss.wav"},
                                  {"beat", 1.0},
                                  {"visible", "true"},
                                  {"control_points", Json::object()}});
    writeFile(dir / "project/project.json", document.dump(2));
    for (const char* out : {"first", "second"})
        ASSERT_EQ(capture(dir, {"project", "-o", out, "--fps", "24", "--size", "256x16", "--from", "0",
                                "--to", "3"}),
                  0);
    // Beats 0 to 3 at 120 bpm are 1.5 s, 36 intervals at 24 fps, so 37 frames.
    const int frames = 3 * 24 / 2 + 1;
    ASSERT_FALSE(std::filesystem::exists(dir / "first" / frameName(frames)));
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(test::readText(dir / "first" / frameName(i)), test::readText(dir / "second" / frameName(i)))
            << "frame " << i;
    EXPECT_EQ(test::readText(dir / "first/soundtrack.wav"), test::readText(dir / "second/soundtrack.wav"));
    // Consecutive frames must differ, showing each frame gets a fresh analysis rather than a
    // reused chunk.
    for (int i = 1; i < frames; ++i)
        EXPECT_NE(test::readText(dir / "first" / frameName(i)),
                  test::readText(dir / "first" / frameName(i - 1)))
            << "frames " << i - 1 << " and " << i << " show the same analysis";
}

// The frame count is exact: 0.7 beats at 60 bpm and 10 fps are 8 frames, not 7.
TEST(CaptureRun, FrameCountHasNoRoundingLoss) {
    test::TempDir dir;
    const Json document = oneEffect(dir / "project", test::kBeatShader, 60.0, 8.0);
    writeFile(dir / "project/project.json", document.dump(2));
    ASSERT_EQ(capture(dir, {"project", "-o", "frames", "--fps", "10", "--size", "16x16", "--from", "0",
                            "--to", "0.7"}),
              0);
    // Frame 7 is the last: 0.7 beats at 60 bpm are 0.7 s, seven intervals at 10 fps, so frames 0
    // to 7.
    EXPECT_TRUE(std::filesystem::exists(dir / "frames" / frameName(7)));
    EXPECT_FALSE(std::filesystem::exists(dir / "frames" / frameName(8)));
}

// What capture cannot do is refused before any frame is drawn, with what it can do.
TEST(CaptureRun, RefusesOutputsItCannotWriteAndBeatsPastTheEnd) {
    test::TempDir dir;
    const Json document = oneEffect(dir / "project", test::kBeatShader, 60.0, 8.0);
    writeFile(dir / "project/project.json", document.dump(2));
    const std::string tool = test::builtExecutable("beatline").string();
    // An unsupported container gives status 2, a message listing what is supported, and no output
    // file.
    EXPECT_EQ(test::run({tool, "capture", "project", "-o", "out.gif"}, dir.path(), dir / "gif.txt"), 2);
    EXPECT_NE(test::readText(dir / "gif.txt").find(".mp4, .mkv or .webm"), std::string::npos)
        << test::readText(dir / "gif.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.gif"));
    EXPECT_EQ(
        test::run({tool, "capture", "project", "-o", "late", "--from", "20"}, dir.path(), dir / "late.txt"),
        2);
    EXPECT_NE(test::readText(dir / "late.txt").find("past the production's end beat 8"), std::string::npos)
        << test::readText(dir / "late.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "late"));
}

// The video holds a soundtrack as long as its frames, with a sample where its event starts.
TEST(CaptureRun, VideoCarriesTheMixedSoundtrack) {
    test::TempDir dir;
    Json document = oneEffect(dir / "project", test::kBeatShader, 120.0, 4.0);
    const std::vector<int16_t> click(2 * 4410, 12000); // 0.1 s of a constant level
    const std::vector<uint8_t> wav = test::wavFile(click);
    writeFile(dir / "project/resources/click.wav", wav.data(), wav.size());
    document["audio_samples"] = Json::parse(R"([{"name": "resources/click.wav"}])");
    document["events"].push_back({{"name", "click"},
                                  {"type", 2},
                                  {"audio_sample", "resources/click.wav"},
                                  {"beat", 2.0},
                                  {"visible", "true"},
                                  {"control_points", Json::object()}});
    writeFile(dir / "project/project.json", document.dump(2));
    ASSERT_EQ(capture(dir, {"project", "-o", "video.mkv", "--fps", "25", "--size", "64x36", "--from", "0"}),
              0);

    // The video's sound is decoded to raw 16-bit stereo at 44100 Hz, 4 bytes per frame.
    ASSERT_EQ(test::run({"ffmpeg", "-loglevel", "error", "-i", (dir / "video.mkv").string(), "-f", "s16le",
                         "-ac", "2", "-ar", "44100", (dir / "sound.raw").string()}),
              0);
    const std::string raw = test::readText(dir / "sound.raw");
    const int frames = 4 * 25 / 2 + 1; // beats 0 to 4 at 120 bpm, 25 fps
    // Each video frame carries 44100 / 25 = 1764 sound frames of 4 bytes: 51 * 1764 * 4 = 359856
    // bytes.
    EXPECT_EQ(raw.size(), size_t(frames) * 44100 / 25 * 4);
    size_t firstSound = 0;
    const auto* samples = reinterpret_cast<const int16_t*>(raw.data());
    // The loop takes the first nonzero value as the click's start; values alternate left and
    // right, hence the halving below.
    while (firstSound < raw.size() / 2 && samples[firstSound] == 0)
        ++firstSound;
    // Beat 2 is 1 s in; the frame there asks for the sample, which starts with the next chunk.
    const size_t start = firstSound / 2;
    EXPECT_GE(start, 44100u);
    // The start may fall at most one 1024-frame chunk after 1 s.
    EXPECT_LE(start, 44100u + 1024u);

    EXPECT_EQ(test::run({"ffprobe", "-loglevel", "error", (dir / "video.mkv").string()}), 0);
}

// Ctrl-C ends the capture with a video of the frames so far, which plays.
TEST(CaptureRun, InterruptLeavesAPlayableVideo) {
    test::TempDir dir;
    // End beat 2000 makes the capture last long enough to still be running when it is interrupted.
    const Json document = oneEffect(dir / "project", test::kBeatShader, 120.0, 2000.0);
    writeFile(dir / "project/project.json", document.dump(2));
    test::Process capture({test::builtExecutable("beatline").string(), "capture", "project", "-o", "part.mkv",
                           "--size", "64x36", "--fps", "10"},
                          dir.path(), dir / "capture.txt");
    // Waits for the tool to report frames, so the interruption comes after some have been written.
    ASSERT_TRUE(capture.waitForOutput("frames", std::chrono::seconds(120)));
    capture.signal(SIGINT);
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(capture.wait(std::chrono::seconds(120)), 130) << test::readText(dir / "capture.txt");
    EXPECT_NE(test::readText(dir / "capture.txt").find("Capture interrupted: part.mkv holds the first "),
              std::string::npos);
    EXPECT_EQ(test::run({"ffprobe", "-loglevel", "error", (dir / "part.mkv").string()}), 0);
    // None of the partial files may be left beside the finished video.
    for (const char* leftover : {"part.mkv.partial", "part.mkv.partial.mkv", "part.mkv.partial.pcm"})
        EXPECT_FALSE(std::filesystem::exists(dir / leftover)) << leftover;
}

// The Fox walking, self-shadowed: lit skin is magenta, skin in its own shadow cyan.
constexpr const char* kSkinnedVertex = R"(#version 330
layout(location = 0) in vec3 position;
layout(location = 3) in uvec4 joints;
layout(location = 4) in vec4 weights;
layout(std140) uniform MatricesBlock { mat4 jointMatrices[100]; };
uniform mat4 uModelViewProjMatrix;
uniform mat4 uLightMVPMatrix;
out vec4 vLight;
void main() {
    mat4 skin = weights.x * jointMatrices[joints.x] + weights.y * jointMatrices[joints.y] +
                weights.z * jointMatrices[joints.z] + weights.w * jointMatrices[joints.w];
    vec4 p = skin * vec4(position, 1.0);
    vLight = uLightMVPMatrix * p;
    gl_Position = uModelViewProjMatrix * p;
}
)";
constexpr const char* kShadowedFragment = R"(#version 330
uniform sampler2D uShadowMapTexture;
uniform int uIsShadowRenderPass;
in vec4 vLight;
out vec4 fragColor;
void main() {
    if (uIsShadowRenderPass == 1) { fragColor = vec4(1.0); return; }
    vec3 c = vLight.xyz / vLight.w * 0.5 + 0.5;
    float lit = step(c.z - 0.002, texture(uShadowMapTexture, c.xy).r);
    fragColor = vec4(lit, 1.0 - lit, 1.0, 1.0);
}
)";

// A single point at beat 0, so the track holds value at every beat.
Json constantTrack(double value) {
    return {
        {"mode", 0}, {"repeat", false}, {"control_points", Json::array({{{"beat", 0.0}, {"value", value}}})}};
}

// The skinned Fox, walking, seen from its side with the light above and ahead of it.
void writeWalkingFox(const std::filesystem::path& project) {
    const std::string fox = test::readText(test::testdata("gltf/Fox/glTF-Binary/Fox.glb"));
    writeFile(project / "resources/Fox.glb", fox);
    writeFile(project / "resources/fox.vert", kSkinnedVertex);
    writeFile(project / "resources/fox.frag", kShadowedFragment);
    Json document = test::emptyProduction(8.0);
    document["shaders"] = Json::parse(R"([{"vertex_shader_filename": "resources/fox.vert",
        "fragment_shader_filename": "resources/fox.frag", "uniform_defs": []}])");
    document["models"] = Json::parse(R"([{"filename": "resources/Fox.glb"}])");
    document["scenes"] = Json::parse(R"([{"name": "fox", "camera_scene_only_direction": false,
        "root_node": {"name": "fox", "model": "resources/Fox.glb"},
        "camera": {"position": [250.0, 60.0, 0.0], "direction": [0.0, 40.0, -10.0], "up": [0.0, 1.0, 0.0],
                   "aspect": 1.7778, "fov": 45.0, "znear": 1.0, "zfar": 2000.0, "direction_mode": false}}])");
    document["effects"] = Json::parse(R"([{"name": "fox", "program": "resources/fox.frag", "scene": "fox",
        "textures": [], "effects": [], "font_textures": [], "feedback": false, "screen_texture": false}])");
    // animation_position goes from 0 at beat 0 to 4 at beat 8, so the pose changes from frame to
    // frame.
    const Json walk = {
        {"mode", 1},
        {"repeat", false},
        {"control_points", Json::array({{{"beat", 0.0}, {"value", 0.0}}, {{"beat", 8.0}, {"value", 4.0}}})}};
    // animation_index 1 picks the clip at index 1, the Walk clip that the inspect test lists for
    // this model.
    document["events"] = Json::array({{{"name", "fox"},
                                       {"type", 1},
                                       {"effect", "fox"},
                                       {"start_beat", 0.0},
                                       {"end_beat", 8.0},
                                       {"visible", "true"},
                                       {"control_points",
                                        {{"ldX", constantTrack(0.2)},
                                         {"ldY", constantTrack(1.0)},
                                         {"ldZ", constantTrack(0.6)},
                                         {"ldD", constantTrack(400.0)},
                                         {"animation_index", constantTrack(1.0)},
                                         {"animation_position", walk}}}}});
    writeFile(project / "project.json", document.dump(2));
}

// Shadow and picture show the pose of the frame's beat: the first frame of a capture, whose
// shadow pass has no earlier frame to borrow a pose from, equals the same beat reached
// from an earlier one.
TEST(CaptureRun, SkinnedFigureAndItsShadowShowTheFramesPose) {
    test::TempDir dir;
    writeWalkingFox(dir / "project");
    const std::vector<std::string> common = {"project", "--fps",         "4",   "--size",
                                             "320x180", "--shadow-size", "2048"};
    auto withRange = [&](const char* out, const char* from) {
        std::vector<std::string> all = common;
        all.insert(all.end(), {"-o", out, "--from", from, "--to", "2"});
        return all;
    };
    // alone begins at beat 2, so its frame 0 is compared with frame 1 of reached, which begins
    // earlier.
    ASSERT_EQ(capture(dir, withRange("alone", "2")), 0);
    ASSERT_EQ(capture(dir, withRange("reached", "1.5")), 0);

    const Image alone = readPng(dir / "alone" / frameName(0));
    const Image reached = readPng(dir / "reached" / frameName(1));
    ASSERT_EQ(alone.width, 320);
    EXPECT_TRUE(alone.rgb == reached.rgb) << "beat 2 alone differs from beat 2 after beat 1.5";
    size_t lit = 0, shadowed = 0;
    for (int y = 0; y < alone.height; ++y)
        for (int x = 0; x < alone.width; ++x) {
            const uint8_t* pixel = alone.at(x, y);
            if (pixel[2] != 255) continue; // not the Fox
            // Red 255 counts as lit and anything else as shadowed.
            ++(pixel[0] == 255 ? lit : shadowed);
        }
    EXPECT_GT(lit, 1000u);
    EXPECT_GT(shadowed, 100u) << "the Fox casts no shadow on itself";
    EXPECT_NE(readPng(dir / "reached" / frameName(0)).rgb, alone.rgb) << "the Fox does not walk";
}

// An existing file and a non-empty directory as output both give status 1, a size of 33x20 gives
// status 2, and both existing files keep their content.
TEST(CaptureRun, RefusesToReplaceAnything) {
    test::TempDir dir;
    const Json document = oneEffect(dir / "project", test::kBeatShader, 120.0, 1.0);
    writeFile(dir / "project/project.json", document.dump(2));
    writeFile(dir / "taken.mp4", "mine");
    writeFile(dir / "full/mine.txt", "mine");
    const std::string tool = test::builtExecutable("beatline").string();
    EXPECT_EQ(test::run({tool, "capture", "project", "-o", "taken.mp4"}, dir.path()), 1);
    EXPECT_EQ(test::run({tool, "capture", "project", "-o", "full"}, dir.path()), 1);
    EXPECT_EQ(test::run({tool, "capture", "project", "-o", "x.mp4", "--size", "33x20"}, dir.path()), 2);
    EXPECT_EQ(test::readText(dir / "taken.mp4"), "mine");
    EXPECT_EQ(test::readText(dir / "full/mine.txt"), "mine");
}

} // namespace
