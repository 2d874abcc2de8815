/*
 * Renders real frames on a small GL context and reads back pixels to check renderFrame's dispatch
 * of effect, sample and group events. The tests cover when each draws, which effect it returns,
 * how track values reach uniforms, and how invisible events still render their inputs. They also
 * cover how groups replay members at shifted beats and when the sound texture is bound. The
 * DispatchGL fixture gathers effects and events into a Demo and prepares effects and decodes
 * samples on the first frame only, so everything must be added before the first frame() call.
 * SampleDispatchGL decodes in an open mixer's format and counts the mixer channels playing a
 * sample.
 */
#include "audio/SoundAnalysis.h"
#include "production/Demo.h"
#include "tests/support/GlContext.h"
#include "tests/support/Mixer.h"
#include "tests/support/Shaders.h"
#include "tests/support/Wave.h"
#include "timeline/Dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace beatline;
using test::GlContext;

namespace {

using Pixel = std::vector<uint8_t>;

// Colour (r, g, b) scaled by the declared uniform "level" (default 1), opaque; with
// `half` < 0 only the left half of the target, with `half` > 0 only the right half.
test::Program levelProgram(float r, float g, float b, int half = 0) {
    char body[512];
    // half is passed twice because the shader tests both of its signs; x is the fraction across
    // the target, so -1 discards pixels right of the middle and 1 those left of it.
    std::snprintf(body, sizeof body, R"(uniform float level;
uniform vec2 resolution;
void main() {
    float x = gl_FragCoord.x / resolution.x;
    if ((%d < 0 && x > 0.5) || (%d > 0 && x < 0.5)) discard;
    fragColor = vec4(vec3(%f, %f, %f) * level, 1.0);
}
)",
                  half, half, r, g, b);
    auto program = std::make_unique<ShaderProgram>();
    program->fragment_shader_filename = "resources/level.frag";
    program->fragment_shader_source = std::string(test::kFragmentPrelude) + body;
    // Declaring level with default 1 is what lets an event's level track feed the uniform, and
    // gives full colour when no track exists.
    program->uniform_defs.push_back(std::make_unique<UniformDef>());
    program->uniform_defs.back()->name = "level";
    program->uniform_defs.back()->default_value = 1.0f;
    return test::compiled(std::move(program));
}

// Two points; the expectations below assume the default mode interpolates between them, for
// example 0.2 at beat 0 rising to 1 at beat 4.
Track linear(float beat0, float value0, float beat1, float value1) {
    Track track;
    track.control_points = {{beat0, value0, ""}, {beat1, value1, ""}};
    return track;
}

// Allows one unit per channel for rounding when float colours become bytes.
void expectPixelNear(const Pixel& actual, const Pixel& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t c = 0; c < actual.size(); ++c)
        EXPECT_LE(std::abs(int(actual[c]) - int(expected[c])), 1)
            << what << ", channel " << c << ": " << int(actual[c]) << " instead of " << int(expected[c]);
}

class DispatchGL : public testing::Test {
  protected:
    // 64 by 36 pixels; left() and right() read row 18 at columns 8 and 56, well inside each half.
    GlContext gl{64, 36};
    Demo demo;
    EffectSources sources;
    PreparedEffects prepared;
    DecodedSamples samples; // made with the effects, from the production's samples
    // Set by the first frame, so preparation runs once and effects added later are never prepared.
    bool madeReady = false;
    FrameScratch scratch;

    // An image of the sound texture's size, made without pixel data and handed to every frame.
    UploadedTexture soundTexture = uploadPixels(kSoundTextureWidth, kSoundTextureHeight, nullptr);

    Event* addEvent(int32_t type, const std::string& name, float start, float end) {
        demo.events.push_back(std::make_unique<Event>());
        Event* event = demo.events.back().get();
        event->type = type;
        event->name = name;
        event->start_beat = start;
        event->end_beat = end;
        return event;
    }
    Event* effectEvent(const std::string& name, float start, float end, Effect& effect) {
        Event* event = addEvent(kEffectEvent, name, start, end);
        event->effect = &effect;
        return event;
    }

    // Only pointers to the Program are kept in sources and the Effect, so the Program must outlive
    // every frame; input names an effect to render and capture before this one.
    Effect& addEffect(const std::string& name, const test::Program& program, Effect* input = nullptr) {
        sources.programs[program.get()] = &program.compiled;
        demo.effects.push_back(std::make_unique<Effect>(name, program.get(), nullptr, input, false, false));
        return *demo.effects.back();
    }

    // Clears, renders one frame and gives what it returned; the effects are prepared and
    // the samples decoded before the first.
    Effect* frame(float beat) {
        if (!madeReady) {
            prepared = PreparedEffects(demo.effects, sources, gl.display());
            samples = DecodedSamples(demo.audio_samples, mixerFormat());
            madeReady = true;
        }
        // Clearing first means pixels the frame leaves untouched show the clear colour, which the
        // expectations read as opaque black.
        glClear(GL_COLOR_BUFFER_BIT);
        return renderFrame(demo.events, gl.frame(beat, soundTexture.texture.get()), prepared, samples,
                           scratch);
    }
    // Virtual so SampleDispatchGL can decode samples in the open mixer's format.
    virtual AudioFormat mixerFormat() const { return AudioFormat(); }
    Pixel left() const { return GlContext::pixelAt(8, 18); }
    Pixel right() const { return GlContext::pixelAt(56, 18); }
};

TEST_F(DispatchGL, DrawsWhileActiveWithTrackValues) {
    auto program = levelProgram(1, 0, 0);
    Effect& effect = addEffect("red", program);
    Event* event = effectEvent("e", 4, 8, effect);
    event->tracks["level"] = linear(0, 0.2f, 4, 1.0f);

    // The event starts at 4, so beat 6 is local beat 2, level 0.2 + 2 × 0.2 = 0.6 and red 0.6 ×
    // 255 = 153; beat 4 gives 0.2 × 255 = 51.
    for (auto [beat, red] : {std::pair{4.0f, 51}, {6.0f, 153}, {7.99f, 255}}) {
        EXPECT_EQ(frame(beat), &effect) << "beat " << beat;
        expectPixelNear(left(), {uint8_t(red), 0, 0, 255}, "beat " + std::to_string(beat));
    }
    // The end beat is outside the active window, so nothing draws and no effect is returned.
    EXPECT_EQ(frame(8), nullptr);
    expectPixelNear(left(), {0, 0, 0, 255}, "beat 8");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DispatchGL, LaterEventsDrawOverEarlierOnesAndAreReturned) {
    auto red = levelProgram(1, 0, 0), green = levelProgram(0, 1, 0);
    Effect& redEffect = addEffect("red", red);
    Effect& greenEffect = addEffect("green", green);
    effectEvent("first", 0, 10, redEffect);
    effectEvent("second", 0, 10, greenEffect);
    // The hidden event comes last but is invisible, so it neither covers green nor becomes the
    // result.
    effectEvent("hidden", 0, 10, redEffect)->visible = false;

    EXPECT_EQ(frame(1), &greenEffect);
    expectPixelNear(left(), {0, 255, 0, 255}, "two events");
}

TEST_F(DispatchGL, InvisibleEventsStillRenderAndCaptureTheirInputs) {
    auto blue = levelProgram(0, 0, 1), red = levelProgram(1, 0, 0);
    Effect& input = addEffect("input", blue);
    Effect& shown = addEffect("shown", red, &input);
    effectEvent("hidden", 0, 10, shown)->visible = false;

    // The only event is invisible, so no effect is returned.
    EXPECT_EQ(frame(1), nullptr);
    // The input drew into the back buffer and was captured from there; the invisible
    // event's own effect was not drawn.
    expectPixelNear(left(), {0, 0, 255, 255}, "back buffer");
    // Only the first RGBA pixel of the capture is compared.
    const Pixel captured = GlContext::texturePixels(prepared.find(&input)->capture_texture.get());
    expectPixelNear(Pixel(captured.begin(), captured.begin() + 4), {0, 0, 255, 255}, "capture");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DispatchGL, GroupEventsReplayMembersAtShiftedBeats) {
    auto redLeft = levelProgram(1, 0, 0, -1), greenRight = levelProgram(0, 1, 0, 1);
    Effect& early = addEffect("early", redLeft);
    Effect& late = addEffect("late", greenRight);
    Event* first = effectEvent("first", 8, 12, early);
    Event* second = effectEvent("second", 10, 20, late);
    // Beat 100 of the replay maps to member beat 8, the earliest member start; each member draws
    // on its own half so both can be seen at once.
    first->visible = second->visible = false; // drawn by the group all the same
    first->tracks["level"] = linear(0, 0.2f, 10, 1.2f);
    second->tracks["level"] = linear(0, 0.2f, 10, 1.2f);
    demo.event_groups.push_back(std::make_unique<EventGroup>());
    demo.event_groups[0]->events = {first, second};
    addEvent(kGroupEvent, "replay", 100, 110)->group = demo.event_groups[0].get();

    EXPECT_EQ(frame(100), &early); // shifted beat 8: only the first member
    expectPixelNear(left(), {51, 0, 0, 255}, "beat 100, left");
    expectPixelNear(right(), {0, 0, 0, 255}, "beat 100, right");
    // At shifted beat 10 first is at local 2, level 0.4, red 102, and second at local 0, level
    // 0.2, green 51; second is listed later in the group, so it is returned.
    EXPECT_EQ(frame(102), &late); // shifted beat 10: both, two beats into the first
    expectPixelNear(left(), {102, 0, 0, 255}, "beat 102, left");
    expectPixelNear(right(), {0, 51, 0, 255}, "beat 102, right");
    // 110 is the group event's end beat, excluded like any event's end.
    EXPECT_EQ(frame(110), nullptr); // the group event has ended
    expectPixelNear(left(), {0, 0, 0, 255}, "beat 110, left");
    expectPixelNear(right(), {0, 0, 0, 255}, "beat 110, right");
}

TEST_F(DispatchGL, SoundTextureIsOnUnit16OnlyWhileAnEffectSamplesIt) {
    // Red where unit 16 holds the uploaded sound image (transparent before any music),
    // black where it holds nothing (an incomplete texture samples as opaque black).
    auto program = test::programWith("resources/sound.frag", std::string(test::kFragmentPrelude) + R"(
uniform sampler2D sound_texture;
void main() { fragColor = vec4(1.0 - texture(sound_texture, vec2(0.5)).a, 0.0, 0.0, 1.0); }
)");
    // -1 would mean the shader has no usable sound_texture uniform, and the test would prove
    // nothing.
    ASSERT_NE(program->locations.sound_texture, -1);
    Effect& effect = addEffect("sound", program);
    effectEvent("e", 0, 10, effect);

    frame(1);
    expectPixelNear(left(), {255, 0, 0, 255}, "sampled sound texture");
    // Unit 16 is unbound again once the frame is done.
    EXPECT_EQ(GlContext::boundTexture(16), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

class SampleDispatchGL : public DispatchGL {
  protected:
    test::OpenMixer mixer;

    AudioFormat mixerFormat() const override { return mixer.format; }

    // Two seconds of silence, one of the production's samples: still playing when the test ends.
    AudioSample* longSample(const std::string& name) {
        // 44100 frames of two zero samples each last two seconds at the default 44100 rate.
        const std::vector<uint8_t> wav = test::wavFile(std::vector<int16_t>(size_t(44100) * 2 * 2));
        demo.audio_samples.push_back(std::make_unique<AudioSample>(name, wav.data(), wav.size()));
        return demo.audio_samples.back().get();
    }
    // Counts mixer channels playing this sample's decoded chunk; Mix_AllocateChannels(-1) reports
    // the channel count without changing it, and a sample that was not decoded counts zero.
    int channelsPlaying(const AudioSample* record) const {
        const DecodedSample* sample = samples.find(record);
        int count = 0;
        for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel)
            if (sample && Mix_Playing(channel) && Mix_GetChunk(channel) == sample->chunk.get()) ++count;
        return count;
    }
};

TEST_F(SampleDispatchGL, OneStartPerActiveWindowAtTopLevelAndInReplays) {
    AudioSample* kick = longSample("kick");
    AudioSample* snare = longSample("snare");
    addEvent(kSampleEvent, "kick", 4, 5)->sample = kick;
    Event* member = addEvent(kSampleEvent, "snare", 8, 9);
    member->sample = snare;
    member->visible = false; // only the replay starts it
    demo.event_groups.push_back(std::make_unique<EventGroup>());
    demo.event_groups[0]->events = {member};
    addEvent(kGroupEvent, "replay", 100, 110)->group = demo.event_groups[0].get();

    EXPECT_EQ(frame(3.9f), nullptr);
    ASSERT_NE(samples.find(kick)->chunk, nullptr);
    EXPECT_EQ(channelsPlaying(kick), 0);
    // Four frames inside kick's window from 4 to 5 start it only once.
    for (float beat : {4.0f, 4.3f, 4.6f, 4.99f})
        EXPECT_EQ(frame(beat), nullptr);
    EXPECT_EQ(channelsPlaying(kick), 1);

    // At beat 8.5 the member is inside its own window, but being invisible it does not start
    // there.
    frame(8.5f); // the invisible member at its own beats
    frame(99.9f);
    EXPECT_EQ(channelsPlaying(snare), 0);
    for (float beat : {100.0f, 100.5f})
        frame(beat); // shifted beats 8 and 8.5
    // Beats 100 and 100.5 start the snare once through the replay, and kick still plays from its
    // single start.
    EXPECT_EQ(channelsPlaying(snare), 1);
    EXPECT_EQ(channelsPlaying(kick), 1);
}

} // namespace
