#include "render/Effect.h"

#include "content/Json.h"
#include "content/Log.h"
#include "render/FontTexture.h"
#include "render/ShaderProgram.h"
#include "render/ShadowTarget.h"
#include "render/Texture.h"

#include <cmath>
#include <cstdio>

namespace beatline {

namespace {

// Two triangles covering clip space; shaders work from gl_FragCoord and "resolution".
constexpr float kQuad[18] = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};
constexpr GLint kSoundTextureUnit = 16;

GLuint shadowMapOf(const FrameInputs& frame) {
    return frame.shadow_target ? frame.shadow_target->depthTexture() : 0;
}

void bindUnit(int& unit, GLuint texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    ++unit;
}

void reportMissing(const std::string& effect, const std::string& missing, const char* consequence) {
    logFormat(LogLevel::Warning, "render", "Effect \"%s\": no %s; %s", effect.c_str(), missing.c_str(),
              consequence);
}

std::vector<uint64_t> readIds(PackageIn& in, const char* what) {
    const uint64_t count = in.readCount(what, 8);
    std::vector<uint64_t> ids;
    ids.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        ids.push_back(in.readReference(what));
    return ids;
}

template <class T>
std::vector<T*> resolveIds(const std::vector<uint64_t>& ids, const IdMap& map, const std::string& effect,
                           const char* what) {
    std::vector<T*> objects;
    for (uint64_t id : ids) {
        if (T* object = map.find<T>(id))
            objects.push_back(object);
        else
            reportMissing(effect, std::string(what) + " with id " + std::to_string(id), "left out");
    }
    return objects;
}

template <class T>
std::vector<T*> resolveNameList(const Json& list, const NameIndex& names, const std::string& effect,
                                const char* what) {
    std::vector<T*> objects;
    if (!list.is_array()) return objects;
    for (const Json& entry : list) {
        const std::string targetName = jsonString(entry);
        if (T* object = names.find<T>(targetName))
            objects.push_back(object);
        else
            reportMissing(effect, std::string(what) + " named \"" + targetName + "\"", "left out");
    }
    return objects;
}

template <class T> Json nameList(const std::vector<T*>& objects) {
    Json names = Json::array();
    for (const T* object : objects)
        names.push_back(object->name);
    return names;
}

template <class T> void writeReferences(PackageOut& out, const std::vector<T*>& objects) {
    out.writeU64(objects.size());
    for (const T* object : objects)
        out.writeReference(object);
}

} // namespace

Effect::Effect(PackageIn& in) {
    Effect::fromBinary(in);
}

Effect::Effect(const Json& value, const SideFiles& files) {
    Effect::fromJson(value, files);
}

Effect::Effect(std::string effectName, ShaderProgram* effectProgram, Texture* texture, Effect* input,
               bool withFeedback, bool withScreenTexture)
    : program(effectProgram), name(std::move(effectName)), feedback(withFeedback),
      screen_texture(withScreenTexture) {
    if (texture) textures.push_back(texture);
    if (input) effects.push_back(input);
}

void Effect::resolveReferences(const IdMap& ids) {
    textures = resolveIds<Texture>(stored_.textures, ids, name, "texture");
    effects = resolveIds<Effect>(stored_.effects, ids, name, "input effect");
    font_textures = resolveIds<FontTexture>(stored_.font_textures, ids, name, "font texture");
    program = ids.find<ShaderProgram>(stored_.program);
    if (!program && stored_.program != 0)
        reportMissing(name, "program with id " + std::to_string(stored_.program), "it draws nothing");
    scene = ids.find<EffectScene>(stored_.scene);
    if (!scene && stored_.scene != 0)
        reportMissing(name, "scene with id " + std::to_string(stored_.scene), "it draws as a 2D effect");
    stored_ = StoredIds();
}

void Effect::resolveNames(const Json& value, const NameIndex& names) {
    effects = resolveNameList<Effect>(jsonMember(value, "effects"), names, name, "input effect");
    textures = resolveNameList<Texture>(jsonMember(value, "textures"), names, name, "texture");
    font_textures =
        resolveNameList<FontTexture>(jsonMember(value, "font_textures"), names, name, "font texture");
    const std::string sceneName = jsonString(value, "scene");
    scene = names.find<EffectScene>(sceneName);
    if (!scene && !sceneName.empty())
        reportMissing(name, "scene named \"" + sceneName + "\"", "it draws as a 2D effect");
    const std::string programName = jsonString(value, "program");
    program = names.find<ShaderProgram>(programName);
    if (!program && !programName.empty())
        reportMissing(name, "program named \"" + programName + "\"", "it draws nothing");
}

void Effect::createGlObjects(const DisplaySize& renderSize) {
    if (!hasGlContext()) return;
    createQuad();
    createFramebuffer(renderSize);
}

void Effect::createQuad() {
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    quad_vertex_array.reset(vertexArray);
    glBindVertexArray(vertexArray);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    quad_buffer.reset(buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    // A program that did not link, or declares no "vp", gets no attribute rather than a GL error.
    if (program && program->vp_location >= 0) {
        glEnableVertexAttribArray(GLuint(program->vp_location));
        glVertexAttribPointer(GLuint(program->vp_location), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
}

void Effect::createFramebuffer(const DisplaySize& size) {
    GLuint object = 0;
    glGenFramebuffers(1, &object);
    framebuffer.reset(object);
    glGenTextures(1, &object);
    colour_texture.reset(object);
    glBindTexture(GL_TEXTURE_2D, colour_texture.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.render_width, size.render_height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_texture.get(), 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        logFormat(LogLevel::Error, "render", "FB Error! Status: 0x%x", status);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Effect::draw(const FrameInputs& frame, const UniformCallback& uniforms, bool renderInputs) {
    // A program that did not link would only raise GL errors.
    if (!program || !program->linked) return;
    if (scene) {
        drawScenePasses(frame, uniforms, renderInputs);
        return;
    }
    const int units = bindInputs(frame, program, renderInputs);
    setStandardUniforms(frame, program);
    if (uniforms) uniforms(nullptr);
    glBindVertexArray(quad_vertex_array.get());
    glDrawArrays(GL_TRIANGLES, 0, 6);
    unbindUnits(units);
}

int Effect::bindInputs(const FrameInputs& frame, ShaderProgram* pass, bool renderInputs) {
    ShaderProgram* target = pass ? pass : program;
    if (renderInputs) renderInputEffects(frame);
    if (feedback) ensureCaptureTarget(frame.display);
    glUseProgram(target && target->linked ? target->gl_program.get() : 0);

    int unit = 0;
    if (feedback) bindUnit(unit, capture_texture.get());
    for (const Texture* texture : textures)
        bindUnit(unit, texture->gl_texture.get());
    for (const FontTexture* text : font_textures)
        bindUnit(unit, text->gl_texture.get());
    for (const Effect* input : effects)
        bindUnit(unit, input->colour_texture.get());
    if (screen_texture) {
        ensureCaptureTarget(frame.display);
        readScreenIntoCapture();
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, capture_texture.get());
        uploadCaptureToBoundTexture();
        ++unit;
    }
    // A scene's units follow: its shadow map, then three units left empty for the
    // materials, which mesh drawing fills.
    if (scene && target) {
        target->shadow_map_unit = GLenum(GL_TEXTURE0 + unit);
        bindUnit(unit, shadowMapOf(frame));
        for (GLenum* material :
             {&target->base_color_unit, &target->metallic_roughness_unit, &target->emissive_unit}) {
            *material = GLenum(GL_TEXTURE0 + unit);
            bindUnit(unit, 0);
        }
    }
    if (scene) scene->uploadJointMatrices();
    return unit;
}

void Effect::drawScenePasses(const FrameInputs& frame, const UniformCallback& uniforms, bool renderInputs) {
    auto drawPass = [&](bool shadowPass, bool withInputs) {
        const int units = bindInputs(frame, program, withInputs);
        setStandardUniforms(frame, program);
        if (program->locations.uIsShadowRenderPass != -1)
            glUniform1i(program->locations.uIsShadowRenderPass, shadowPass ? 1 : 0);
        if (uniforms) uniforms(nullptr);
        scene->drawPass(*program, frame.white_texture, shadowMapOf(frame), shadowPass);
        unbindUnits(units);
    };
    // Without a usable target there is nothing to draw the pass into: the main pass
    // samples the far-plane stand-in, and the scene shows without shadows.
    if (frame.shadow_target && frame.shadow_target->beginPass()) {
        drawPass(true, false);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glViewport(0, 0, frame.display.render_width, frame.display.render_height);
    drawPass(false, renderInputs);
}

// Inputs are rendered one level deep: an input's own inputs keep what they last received.
void Effect::renderInputEffects(const FrameInputs& frame) {
    GLint entryFramebuffer = 0;
    GLint entryViewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entryFramebuffer);
    glGetIntegerv(GL_VIEWPORT, entryViewport);
    const DisplaySize& size = frame.display;
    for (Effect* input : effects) {
        // Without a framebuffer of its own the input would clear the caller's target.
        if (!input->framebuffer) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, input->framebuffer.get());
        glViewport(0, 0, size.window_width, size.window_height);
        glClear(GL_COLOR_BUFFER_BIT); // to the run-wide opaque black
        input->draw(frame, UniformCallback(), false);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(entryFramebuffer));
        glViewport(entryViewport[0], entryViewport[1], entryViewport[2], entryViewport[3]);
    }
}

void Effect::setStandardUniforms(const FrameInputs& frame, ShaderProgram* pass) {
    ShaderProgram* target = pass ? pass : program;
    if (!target || !target->linked) return;
    glUseProgram(target->gl_program.get());
    const UniformLocations& at = target->locations;
    const float beat = frame.beat;
    const DisplaySize& size = frame.display;
    if (at.beat != -1) glUniform1f(at.beat, beat);
    // The fraction keeps the beat's sign: -0.25 gives -0.25.
    if (at.iTime2 != -1) glUniform2f(at.iTime2, beat, beat - std::trunc(beat));
    if (at.sound != -1) glUniform1i(at.sound, frame.loudness);
    if (at.sound_texture != -1) glUniform1i(at.sound_texture, kSoundTextureUnit);
    for (int i = 0; i < UniformLocations::kTextureSlots; ++i)
        if (at.tex[i] != -1) glUniform1i(at.tex[i], i);
    if (at.resolution != -1) glUniform2f(at.resolution, float(size.render_width), float(size.render_height));
    if (at.camera_position != -1) glUniform3f(at.camera_position, 0.0f, 0.0f, 0.0f);
    if (at.camera_rotation != -1) glUniform3f(at.camera_rotation, 0.0f, 0.0f, 0.0f);
}

void Effect::unbindUnits(int count) {
    for (int unit = 0; unit < count; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void Effect::pushUniformDefaults(ShaderProgram* pass) {
    ShaderProgram* target = pass ? pass : program;
    if (!target || !target->linked) return;
    glUseProgram(target->gl_program.get());
    for (const auto& def : target->uniform_defs)
        if (def->location != -1) glUniform1f(def->location, def->default_value);
}

void Effect::captureScreen(const DisplaySize& size) {
    ensureCaptureTarget(size);
    readScreenIntoCapture();
    glBindTexture(GL_TEXTURE_2D, capture_texture.get());
    uploadCaptureToBoundTexture();
}

void Effect::ensureCaptureTarget(const DisplaySize& size) {
    if (!capture_buffer || capture_buffer->width != size.render_width ||
        capture_buffer->height != size.render_height) {
        capture_buffer = std::make_unique<Buffer>(size.render_width, size.render_height);
        capture_texture.reset();
    }
    if (capture_texture) return;
    // createTexture leaves the new texture bound on the active unit, which may hold an
    // input of the coming draw (the sound texture on unit 16): keep that binding.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    capture_texture.reset(createTexture(capture_buffer->width, capture_buffer->height,
                                        capture_buffer->pixels.data(), GL_CLAMP_TO_EDGE));
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

// Always the window's back buffer, also while an input renders into its framebuffer.
void Effect::readScreenIntoCapture() {
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, capture_buffer->width, capture_buffer->height, GL_RGBA, GL_UNSIGNED_BYTE,
                 capture_buffer->pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
}

void Effect::uploadCaptureToBoundTexture() {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, capture_buffer->width, capture_buffer->height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, capture_buffer->pixels.data());
}

Json Effect::toJson(const SideFiles*) const {
    Json value = {{"name", name},
                  {"textures", nameList(textures)},
                  {"effects", nameList(effects)},
                  {"font_textures", nameList(font_textures)},
                  {"program", program ? program->fragment_shader_filename : std::string()},
                  {"feedback", feedback},
                  {"screen_texture", screen_texture}};
    if (scene) value["scene"] = scene->name;
    return value;
}

void Effect::toBinary(PackageOut& out) const {
    writeReferences(out, textures);
    writeReferences(out, effects);
    writeReferences(out, font_textures);
    out.writeReference(program);
    out.writeString(name);
    out.writeBool(feedback);
    out.writeBool(screen_texture);
    out.writeReference(scene);
}

void Effect::fromJson(const Json& value, const SideFiles&) {
    name = jsonString(value, "name");
    feedback = jsonBool(value, "feedback");
    screen_texture = jsonBool(value, "screen_texture");
}

void Effect::fromBinary(PackageIn& in) {
    stored_.textures = readIds(in, "effect textures");
    stored_.effects = readIds(in, "input effects");
    stored_.font_textures = readIds(in, "effect font textures");
    stored_.program = in.readReference("effect program");
    name = in.readString("effect name");
    feedback = in.readBool("effect feedback flag");
    screen_texture = in.readBool("effect screen_texture flag");
    stored_.scene = in.readReference("effect scene");
}

} // namespace beatline
