/*
 * GL tests for PreparedEffects, run on a test GL context that reads back state and pixels. The
 * Effects helper collects Effect records and the compiled programs, uploaded images, texts and
 * scenes bound to them, then builds all PreparedEffects in one step as a stage does. The tests
 * check framebuffer and quad setup and deletion on rebuild, texture unit order, inputs drawn one
 * level deep, feedback against screen capture, standard uniforms and defaults, and drawing with no
 * usable program. The last test uses a recording scene to check that a scene effect draws its
 * shadow pass and then its main pass, with the expected units and targets.
 */
#include "content/Json.h"
#include "render/FontTexture.h"
#include "render/PreparedEffect.h"
#include "render/ShaderProgram.h"
#include "render/ShadowTarget.h"
#include "render/Texture.h"
#include "render/UploadedTexture.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Shaders.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace beatline;
using test::GlContext;

namespace {

using Pixel = std::vector<uint8_t>;

// %f prints six decimals, so each component is written as a plain GLSL float literal.
test::Program solidProgram(float r, float g, float b, float a) {
    char body[160];
    std::snprintf(body, sizeof(body), "void main() { fragColor = vec4(%f, %f, %f, %f); }\n", r, g, b, a);
    return test::programWith("resources/solid.frag", std::string(test::kFragmentPrelude) + body);
}

// Shows unit 0 ("tex") over the whole target, opaque.
test::Program samplingProgram() {
    // Dividing the fragment coordinate by the resolution spans the texture across the whole
    // target, and alpha is forced to 1.
    return test::programWith("resources/sample.frag", std::string(test::kFragmentPrelude) + R"(
uniform sampler2D tex;
uniform vec2 resolution;
void main() { fragColor = vec4(texture(tex, gl_FragCoord.xy / resolution).rgb, 1.0); }
)");
}

// Effect records, then their GL side made in one step, as a stage makes it.
struct Effects {
    // Held by unique_ptr so record addresses stay fixed as more are added; bound and prepared key
    // on these pointers.
    std::vector<std::unique_ptr<Effect>> records;
    // Maps each record's program, images, texts and scenes to its GL side; prepare passes it to
    // PreparedEffects.
    EffectSources bound;
    PreparedEffects prepared;

    // A null program gives a record with no program; otherwise the compiled program is bound under
    // the record pointer the Effect holds.
    Effect& add(const test::Program* program, bool feedback = false, bool screenTexture = false) {
        ShaderProgram* record = program ? program->get() : nullptr;
        if (program) bound.programs[record] = &program->compiled;
        records.push_back(
            std::make_unique<Effect>("effect", record, nullptr, nullptr, feedback, screenTexture));
        return *records.back();
    }
    std::vector<UploadedTexture> images;
    // Held by unique_ptr because bound.texts keeps pointers into them.
    std::vector<std::unique_ptr<UploadedText>> texts;

    // Gives `texture` a 1 x 1 GL texture of `texel`.
    void bind(const Texture& texture, const uint8_t texel[4]) {
        images.push_back(uploadPixels(1, 1, texel));
        bound.images[&texture] = images.back().texture.get();
    }
    void bind(const FontTexture& text) {
        texts.push_back(std::make_unique<UploadedText>(uploadText(text)));
        bound.texts[&text] = texts.back().get();
    }
    // at throws for a texture never bound, instead of yielding a name of 0.
    GLuint nameOf(const Texture& texture) const { return bound.images.at(&texture); }
    GLuint nameOf(const FontTexture& text) const { return bound.texts.at(&text)->uploaded.texture.get(); }
    // Rebuilds every PreparedEffect from the current records; the first test shows the objects of
    // the previous build are deleted.
    void prepare(const GlContext& gl) { prepared = PreparedEffects(records, bound, gl.display()); }
    PreparedEffect& operator[](const Effect& record) { return *prepared.find(&record); }
};

void clearTo(float r, float g, float b) {
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour goes back to black so later clears made elsewhere are unaffected.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void expectPixelNear(const Pixel& actual, const Pixel& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t c = 0; c < actual.size(); ++c)
        EXPECT_LE(std::abs(int(actual[c]) - int(expected[c])), 1)
            << "channel " << c << ": " << int(actual[c]) << " instead of " << int(expected[c]);
}

Pixel firstTexel(GLuint texture) {
    const std::vector<uint8_t> pixels = GlContext::texturePixels(texture);
    // The first four bytes are the RGBA of the first texel.
    return Pixel(pixels.begin(), pixels.begin() + 4);
}

TEST(EffectGL, FramebufferAtRenderSizeAndReplacedObjectsAreDeleted) {
    // A 64 x 36 context, so the colour texture's size shows it was made at render size.
    GlContext gl(64, 36);
    auto program = solidProgram(1, 0, 0, 1);
    Effects effects;
    effects.add(&program);
    effects.prepare(gl);
    const PreparedEffect& effect = *effects.prepared.all()[0];
    const GLuint framebuffer = effect.framebuffer.get(), colour = effect.colour_texture.get();
    const GLuint vertexArray = effect.quad_vertex_array.get(), buffer = effect.quad_buffer.get();

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint width = 0, height = 0, filter = 0, wrap = 0, enabled = 0, bytes = 0;
    glBindTexture(GL_TEXTURE_2D, colour);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 36);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    glBindVertexArray(vertexArray);
    // The program's vertex position attribute must be enabled in the effect's vertex array.
    glGetVertexAttribiv(GLuint(program->vp_location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    EXPECT_EQ(enabled, GL_TRUE);
    EXPECT_EQ(bytes, 72);

    // Rebuilding replaces the objects: the new effect has a framebuffer, and each name read above
    // no longer names a GL object.
    effects.prepare(gl);
    EXPECT_NE(effects.prepared.all()[0]->framebuffer.get(), 0u);
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsTexture(colour));
    EXPECT_FALSE(glIsVertexArray(vertexArray));
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Unit order: capture, textures, font textures, input effects, screen capture.
TEST(EffectGL, InputsTakeConsecutiveUnitsInTheirOrder) {
    GlContext gl;
    const uint8_t texel[4] = {9, 9, 9, 255};
    Texture a("a", nullptr, 0), b("b", nullptr, 0);
    FontTexture title;
    title.width = title.height = 4;
    auto sampler = samplingProgram();
    auto solid = solidProgram(1, 1, 0, 1);
    Effects effects;
    Effect& input = effects.add(&solid);
    // The feedback flag makes this effect take a capture unit ahead of its inputs.
    Effect& all = effects.add(&sampler, true, false);
    all.textures = {&a, &b};
    all.font_textures = {&title};
    all.effects = {&input};
    Effect& withScreen = effects.add(&sampler, false, true);
    withScreen.textures = {&a, &b};
    Effect& feedbackAndScreen = effects.add(&sampler, true, true);
    effects.bind(a, texel);
    effects.bind(b, texel);
    effects.bind(title);
    effects.prepare(gl);

    // Checks the units bindInputs left bound, then draws, which must leave each of them unbound.
    auto expectUnits = [&gl](PreparedEffect& effect, const std::vector<GLuint>& expected) {
        for (size_t unit = 0; unit < expected.size(); ++unit)
            EXPECT_EQ(GlContext::boundTexture(int(unit)), expected[unit]) << "unit " << unit;
        effect.draw(gl.frame(), EffectValues(), false);
        for (size_t unit = 0; unit < expected.size(); ++unit)
            EXPECT_EQ(GlContext::boundTexture(int(unit)), 0u) << "unit " << unit << " after the draw";
    };

    {
        SCOPED_TRACE("feedback, two textures, one font texture, one input effect");
        PreparedEffect& effect = effects[all];
        // Five units: the feedback capture, textures a and b, the font texture, and the input
        // effect's colour texture.
        EXPECT_EQ(effect.bindInputs(gl.frame(), false).units, 5);
        expectUnits(effect, {effect.capture_texture.get(), effects.nameOf(a), effects.nameOf(b),
                             effects.nameOf(title), effects[input].colour_texture.get()});
    }
    {
        SCOPED_TRACE("two textures and the screen");
        PreparedEffect& effect = effects[withScreen];
        clearTo(0.2f, 0.4f, 0.6f);
        EXPECT_EQ(effect.bindInputs(gl.frame(), false).units, 3);
        // The screen is captured when inputs are bound: 0.2, 0.4 and 0.6 times 255 give 51, 102
        // and 153.
        EXPECT_EQ(firstTexel(effect.capture_texture.get()), (Pixel{51, 102, 153, 255}));
        expectUnits(effect, {effects.nameOf(a), effects.nameOf(b), effect.capture_texture.get()});
    }
    {
        SCOPED_TRACE("feedback and the screen share this frame's capture");
        PreparedEffect& effect = effects[feedbackAndScreen];
        clearTo(1, 0, 0);
        // The earlier capture holds red; bindInputs recaptures the green screen, and both the
        // feedback unit and the screen unit take that one texture, so only two units are used.
        effect.captureScreen(gl.display());
        clearTo(0, 1, 0);
        EXPECT_EQ(effect.bindInputs(gl.frame(), false).units, 2);
        EXPECT_EQ(firstTexel(effect.capture_texture.get()), (Pixel{0, 255, 0, 255}));
        expectUnits(effect, {effect.capture_texture.get(), effect.capture_texture.get()});
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(EffectGL, InputsRenderOneLevelDeepIntoOpaqueBlack) {
    GlContext gl;
    auto transparentRed = solidProgram(1, 0, 0, 0);
    auto sampler = samplingProgram();
    Effects effects;
    Effect& leafRecord = effects.add(&transparentRed);
    Effect& middleRecord = effects.add(&sampler);
    middleRecord.effects = {&leafRecord};
    effects.add(&sampler).effects = {&middleRecord};
    effects.add(&sampler).effects = {&leafRecord};
    effects.prepare(gl);
    const PreparedEffect& leaf = effects[leafRecord];
    const PreparedEffect& middle = effects[middleRecord];
    PreparedEffect& top = *effects.prepared.all()[2];
    PreparedEffect& parentOfLeaf = *effects.prepared.all()[3];

    // The leaf's target is cleared to green directly, so if top's draw ran the leaf, its
    // transparent red output would clear that to black.
    glBindFramebuffer(GL_FRAMEBUFFER, leaf.framebuffer.get());
    clearTo(0, 1, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // top draws middle as its input, and middle samples the leaf's untouched green; the screen
    // shows green.
    top.draw(gl.frame(), EffectValues(), true);
    EXPECT_EQ(firstTexel(leaf.colour_texture.get()), (Pixel{0, 255, 0, 255}))
        << "the input's own input is not drawn";
    EXPECT_EQ(firstTexel(middle.colour_texture.get()), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(GlContext::pixelAt(10, 10), (Pixel{0, 255, 0, 255}));
    GLint framebuffer = -1, viewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // After the draw the default framebuffer and the full-window viewport are bound again.
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4),
              (std::vector<GLint>{0, 0, gl.width(), gl.height()}));

    // An input drawing transparent red leaves its cleared opaque black.
    parentOfLeaf.draw(gl.frame(), EffectValues(), true);
    const std::vector<uint8_t> leafPixels = GlContext::texturePixels(leaf.colour_texture.get());
    for (size_t i = 0; i < leafPixels.size(); i += 4)
        ASSERT_EQ(Pixel(leafPixels.begin() + long(i), leafPixels.begin() + long(i) + 4),
                  (Pixel{0, 0, 0, 255}));
    // The sampler forces alpha to 1, so the black input shows on screen as opaque black.
    EXPECT_EQ(GlContext::pixelAt(10, 10), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(EffectGL, FeedbackShowsThePreviousCaptureAndScreenTextureThisFrame) {
    GlContext gl;
    auto sampler = samplingProgram();
    auto painter = solidProgram(0.2f, 0.4f, 0.6f, 1.0f);
    auto inverter = test::programWith("resources/invert.frag", std::string(test::kFragmentPrelude) + R"(
uniform sampler2D tex;
uniform vec2 resolution;
void main() { fragColor = vec4(vec3(1.0) - texture(tex, gl_FragCoord.xy / resolution).rgb, 1.0); }
)");
    Effects effects;
    effects.add(&sampler, true, false);
    effects.add(&painter);
    effects.add(&inverter, false, true);
    effects.prepare(gl);
    PreparedEffect& feedback = *effects.prepared.all()[0];
    PreparedEffect& paint = *effects.prepared.all()[1];
    PreparedEffect& invert = *effects.prepared.all()[2];
    clearTo(1, 0, 0);
    // The capture holds red; clearing to blue before the draw shows that feedback samples the
    // previous capture, not the current screen.
    feedback.captureScreen(gl.display());
    clearTo(0, 0, 1);
    feedback.draw(gl.frame(), EffectValues(), false);
    EXPECT_EQ(GlContext::pixelAt(5, 5), (Pixel{255, 0, 0, 255}));

    clearTo(0, 0, 0);
    paint.draw(gl.frame(), EffectValues(), false);
    invert.draw(gl.frame(), EffectValues(), false);
    // paint puts 51, 102, 153 on screen; invert captures that this frame and outputs 255 minus
    // each, giving 204, 153, 102.
    expectPixelNear(GlContext::pixelAt(20, 20), {204, 153, 102, 255});

    // A new render size gives a new capture target.
    const GLuint oldTexture = feedback.capture_texture.get();
    // Capturing at a 32 x 18 size reallocates the buffer to 32 * 18 * 4 = 2304 bytes and deletes
    // the old texture.
    feedback.captureScreen({32, 18, 32, 18});
    EXPECT_EQ(feedback.capture_buffer->width, 32);
    EXPECT_EQ(feedback.capture_buffer->pixels.size(), 32u * 18 * 4);
    EXPECT_FALSE(glIsTexture(oldTexture));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(EffectGL, StandardUniforms) {
    GlContext gl;
    // iTime2 goes into red and green; every other standard uniform adds an invisible amount.
    auto program = test::programWith("resources/time.frag", std::string(test::kFragmentPrelude) + R"(
uniform float beat;
uniform vec2 iTime2;
uniform int sound;
uniform sampler2D tex;
uniform sampler2D tex15;
uniform sampler2D sound_texture;
uniform vec2 resolution;
uniform vec3 camera_position;
uniform vec3 camera_rotation;
void main() {
    float others = beat + float(sound) + resolution.x + camera_position.x + camera_rotation.z +
                   texture(tex, vec2(0.0)).r + texture(tex15, vec2(0.0)).r +
                   texture(sound_texture, vec2(0.0)).r;
    fragColor = vec4(iTime2.x / 8.0 + 0.5 + others * 1e-9, iTime2.y / 2.0 + 0.5, 0.0, 1.0);
}
)");
    ASSERT_TRUE(program->linked) << program->compile_log;
    Effects effects;
    effects.add(&program);
    effects.prepare(gl);
    PreparedEffect& effect = *effects.prepared.all()[0];
    const GLuint name = program->gl_program.get();

    for (const auto& [beat, red, green] :
         {std::tuple{-0.25f, 119.5, 95.6}, std::tuple{3.75f, 247.0, 223.1}}) {
        SCOPED_TRACE(beat);
        effect.draw(gl.frame(beat), EffectValues(), false);
        const Pixel pixel = GlContext::pixelAt(3, 3);
        EXPECT_NEAR(pixel[0], red, 1.0);
        EXPECT_NEAR(pixel[1], green, 1.0);
        GLfloat time[2] = {};
        glGetUniformfv(name, program->locations.iTime2, time);
        EXPECT_EQ(time[0], beat);
        // The second component holds 0.75 at beat 3.75 but stays -0.25 at beat -0.25.
        EXPECT_EQ(time[1], beat == -0.25f ? -0.25f : 0.75f);
    }
    GLint tex = -1, tex15 = -1, soundTexture = -1, sound = -1;
    GLfloat resolution[2] = {}, camera[3] = {1, 1, 1};
    glGetUniformiv(name, program->locations.tex[0], &tex);
    glGetUniformiv(name, program->locations.tex[15], &tex15);
    glGetUniformiv(name, program->locations.sound_texture, &soundTexture);
    glGetUniformiv(name, program->locations.sound, &sound);
    glGetUniformfv(name, program->locations.resolution, resolution);
    glGetUniformfv(name, program->locations.camera_position, camera);
    // Samplers are set to their units: tex at 0, tex15 at 15 and sound_texture at 16.
    EXPECT_EQ(tex, 0);
    EXPECT_EQ(tex15, 15);
    EXPECT_EQ(soundTexture, 16);
    EXPECT_EQ(sound, 0); // no music: loudness 0
    // The resolution is the context's size, 64 x 36; camera position reads 0, overwriting the 1
    // set above.
    EXPECT_EQ(resolution[0], 64.0f);
    EXPECT_EQ(resolution[1], 36.0f);
    EXPECT_EQ(camera[0], 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(EffectGL, UniformDefaultsAndAbsentUniformsAreSetSafely) {
    GlContext gl;
    auto record = std::make_unique<ShaderProgram>();
    record->fragment_shader_source = std::string(test::kFragmentPrelude) +
                                     "uniform float speed;\nuniform sampler2D tex;\n"
                                     "void main() { fragColor = vec4(speed) + texture(tex, vec2(0.0)); }\n";
    // "absent" has a default but no declaration in the shader, so its location is -1.
    for (const auto& [name, value] : {std::pair{"speed", 0.75f}, std::pair{"absent", 2.0f}}) {
        record->uniform_defs.push_back(std::make_unique<UniformDef>());
        record->uniform_defs.back()->name = name;
        record->uniform_defs.back()->default_value = value;
    }
    const test::Program program = test::compiled(std::move(record));
    ASSERT_TRUE(program->linked) << program->compile_log;
    const uint8_t texel[4] = {0, 0, 0, 0};
    Texture t0("0", nullptr, 0), t1("1", nullptr, 0), t2("2", nullptr, 0), t3("3", nullptr, 0);
    Effects effects;
    effects.add(&program).textures = {&t0, &t1, &t2, &t3};
    for (const Texture* texture : {&t0, &t1, &t2, &t3})
        effects.bind(*texture, texel);
    effects.prepare(gl);
    PreparedEffect& effect = *effects.prepared.all()[0];

    // Sets each located uniform to its default; the unlocated "absent" is skipped without a GL
    // error.
    effect.pushUniformDefaults();
    GLfloat speed = 0.0f;
    glGetUniformfv(program->gl_program.get(), program->uniform_locations[0], &speed);
    EXPECT_EQ(program->uniform_locations[1], -1);
    EXPECT_EQ(speed, 0.75f);
    // "tex3" is not declared: unit 3 is bound anyway and nothing samples it.
    EXPECT_EQ(program->locations.tex[3], -1);
    // Every texture takes a unit whether or not the shader declares a sampler for it.
    EXPECT_EQ(effect.bindInputs(gl.frame(), false).units, 4);
    EXPECT_EQ(GlContext::boundTexture(3), effects.nameOf(t3));
    // bindInputs alone leaves the units bound; they are released here before the draw binds them
    // again.
    PreparedEffect::unbindUnits(4);
    effect.draw(gl.frame(), EffectValues(), false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The values a draw is given, one per declared uniform, reach the located ones.
    const std::vector<float> values = {0.25f, 9.0f};
    EffectValues given;
    given.uniforms = &values;
    effect.draw(gl.frame(), given, false);
    glGetUniformfv(program->gl_program.get(), program->uniform_locations[0], &speed);
    EXPECT_EQ(speed, 0.25f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(EffectGL, WithoutAUsableProgramNothingIsDrawn) {
    GlContext gl;
    const test::LogCapture log; // the broken program's compile errors
    auto broken = test::programWith("resources/broken.frag", "#version 150\nvoid main() { nonsense; }\n");
    Effects effects;
    // One record has no program at all, and the other has a program that fails to compile yet asks
    // for feedback and the screen.
    effects.add(nullptr);
    effects.add(&broken, true, true);
    effects.prepare(gl);
    clearTo(0, 0, 1);
    for (const auto& effect : effects.prepared.all())
        effect->draw(gl.frame(), EffectValues(), true);
    // The blue clear is untouched, so neither effect drew anything.
    EXPECT_EQ(GlContext::pixelAt(1, 1), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace

namespace {

// A scene record with nothing in it.
class EmptySceneRecord : public EffectScene {
  public:
    Json toJson(const SideFiles*) const override { return Json::object(); }
    void toBinary(PackageOut&) const override {}
    void fromJson(const Json&, const SideFiles&) override {}
    void fromBinary(PackageIn&) override {}
};

// Records what each pass sees when it draws: the flag, the framebuffer and viewport,
// and the units the effect reserved.
class RecordingScene : public DrawableScene {
  public:
    // One entry per drawPass call; onShadowUnit is the texture bound on the unit the bindings name
    // for the shadow map.
    struct Pass {
        bool shadow;
        GLint flag;
        GLint framebuffer;
        GLint viewport[4];
        GLenum shadowUnit, baseColourUnit, emissiveUnit;
        GLuint onShadowUnit;
    };
    std::vector<Pass> passes;
    std::vector<float> lightDistances; // of the values each pass was given

    // The two unnamed GLuint arguments are not used by the recording.
    void drawPass(const CompiledProgram& program, const MeshBindings& bindings, GLuint, GLuint,
                  const SceneValues& values, bool shadowPass) override {
        lightDistances.push_back(values.light_distance);
        Pass pass{shadowPass,
                  -1,
                  -1,
                  {},
                  bindings.shadow_map_unit,
                  bindings.base_color_unit,
                  bindings.emissive_unit,
                  0};
        // Reads the shadow flag the effect set in the program for this pass: 1 for the shadow
        // pass, 0 for the main pass.
        glGetUniformiv(program.gl_program.get(), program.locations.uIsShadowRenderPass, &pass.flag);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &pass.framebuffer);
        glGetIntegerv(GL_VIEWPORT, pass.viewport);
        // The unit enum less GL_TEXTURE0 gives the index boundTexture takes.
        pass.onShadowUnit = GlContext::boundTexture(int(bindings.shadow_map_unit - GL_TEXTURE0));
        passes.push_back(pass);
    }
};

TEST(EffectGL, SceneEffectDrawsShadowPassThenMainPassAfterItsInputs) {
    GlContext gl(64, 36);
    auto program = test::programWith("resources/lit.frag", std::string(test::kFragmentPrelude) + R"(
uniform int uIsShadowRenderPass;
uniform sampler2D tex;
void main() { fragColor = vec4(float(uIsShadowRenderPass)) + texture(tex, vec2(0.0)); }
)");
    ASSERT_TRUE(program->linked) << program->compile_log;
    const uint8_t texel[4] = {0, 0, 0, 0};
    Texture image("image", nullptr, 0);
    EmptySceneRecord sceneRecord;
    RecordingScene scene;
    Effects effects;
    Effect& record = effects.add(&program);
    record.textures = {&image};
    record.scene = &sceneRecord;
    // The scene record is bound to the recording scene, so the effect's draws reach drawPass.
    effects.bound.scenes[&sceneRecord] = &scene;
    effects.bind(image, texel);
    effects.prepare(gl);
    PreparedEffect& effect = effects[record];

    // A 16 x 8 shadow target, so the shadow pass viewport should be 0, 0, 16, 8.
    ShadowTarget shadowTarget(ShadowSize{16, 8});
    FrameInputs frame = gl.frame();
    frame.shadow_target = &shadowTarget;
    EffectValues values;
    values.scene.light_distance = 7;
    // The draw's light distance, 7, must reach both passes unchanged.
    effect.draw(frame, values, false);
    EXPECT_EQ(scene.lightDistances, (std::vector<float>{7, 7})) << "both passes get the draw's values";
    ASSERT_EQ(scene.passes.size(), 2u);
    const RecordingScene::Pass& shadow = scene.passes[0];
    const RecordingScene::Pass& main = scene.passes[1];
    EXPECT_TRUE(shadow.shadow);
    EXPECT_EQ(shadow.flag, 1);
    EXPECT_NE(shadow.framebuffer, 0) << "the shared shadow target";
    EXPECT_EQ(std::vector<GLint>(shadow.viewport, shadow.viewport + 4), (std::vector<GLint>{0, 0, 16, 8}));
    EXPECT_FALSE(main.shadow);
    EXPECT_EQ(main.flag, 0);
    // The main pass draws to the default framebuffer at the 64 x 36 render size.
    EXPECT_EQ(main.framebuffer, 0);
    EXPECT_EQ(std::vector<GLint>(main.viewport, main.viewport + 4), (std::vector<GLint>{0, 0, 64, 36}));
    for (const RecordingScene::Pass& pass : scene.passes) {
        // Unit 0 holds the effect's texture; the shadow map and the material units follow.
        EXPECT_EQ(pass.shadowUnit, GLenum(GL_TEXTURE1));
        EXPECT_EQ(pass.baseColourUnit, GLenum(GL_TEXTURE2));
        EXPECT_EQ(pass.emissiveUnit, GLenum(GL_TEXTURE4));
        // The shared target's depth texture is bound on the shadow unit in both passes.
        EXPECT_EQ(pass.onShadowUnit, shadowTarget.depthTexture());
    }
    EXPECT_EQ(GlContext::boundTexture(1), 0u) << "units are unbound after the draw";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
