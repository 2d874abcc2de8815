#include "render/Effect.h"

#include "app/PlayerState.h"
#include "audio/SoundAnalysis.h"
#include "content/Json.h"
#include "render/FontTexture.h"
#include "render/ShaderProgram.h"
#include "render/Texture.h"

#include <cmath>
#include <cstdio>

namespace beatline {

namespace {

// Two triangles covering clip space; shaders work from gl_FragCoord and "resolution".
constexpr float kQuad[18] = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};
constexpr GLint kSoundTextureUnit = 16;

void bindUnit(int& unit, GLuint texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    ++unit;
}

void reportMissing(const std::string& effect, const std::string& missing, const char* consequence) {
    std::printf("Effect \"%s\": no %s; %s\n", effect.c_str(), missing.c_str(), consequence);
}

std::vector<uint64_t> readIds(PackageIn& in, const char* what) {
    const uint64_t count = in.readCount(what, 8);
    std::vector<uint64_t> ids;
    ids.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) ids.push_back(in.readReference(what));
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
std::vector<T*> resolveNameList(const Json& names, const NameMap<T>& map, const std::string& effect,
                                const char* what) {
    std::vector<T*> objects;
    if (!names.is_array()) return objects;
    for (const Json& entry : names) {
        const std::string targetName = jsonString(entry);
        if (T* object = map.find(targetName))
            objects.push_back(object);
        else
            reportMissing(effect, std::string(what) + " named \"" + targetName + "\"", "left out");
    }
    return objects;
}

template <class T> Json nameList(const std::vector<T*>& objects) {
    Json names = Json::array();
    for (const T* object : objects) names.push_back(object->name);
    return names;
}

template <class T> void writeReferences(PackageOut& out, const std::vector<T*>& objects) {
    out.writeU64(objects.size());
    for (const T* object : objects) out.writeReference(object);
}

} // namespace

Effect::Effect(PackageIn& in) { Effect::fromBinary(in); }

Effect::Effect(const Json& value, const SideFiles& files) { Effect::fromJson(value, files); }

Effect::Effect(std::string effectName, ShaderProgram* effectProgram, Texture* texture, Effect* input,
               bool withFeedback, bool withScreenTexture)
    : program(effectProgram), name(std::move(effectName)), feedback(withFeedback),
      screen_texture(withScreenTexture) {
    if (texture) textures.push_back(texture);
    if (input) effects.push_back(input);
    if (program) createGlObjects();
}

void Effect::resolveReferences(const IdMap& ids) {
    textures = resolveIds<Texture>(stored_.textures, ids, name, "texture");
    effects = resolveIds<Effect>(stored_.effects, ids, name, "input effect");
    font_textures = resolveIds<FontTexture>(stored_.font_textures, ids, name, "font texture");
    program = ids.find<ShaderProgram>(stored_.program);
    if (!program && stored_.program != 0)
        reportMissing(name, "program with id " + std::to_string(stored_.program), "it draws nothing");
    stored_ = StoredIds();
    createGlObjects();
}

void Effect::resolveNames(const Json& value, const NameMap<Effect>& effectsByName,
                          const NameMap<Texture>& texturesByName,
                          const NameMap<ShaderProgram>& programsByFragmentFilename,
                          const NameMap<FontTexture>& fontTexturesByName) {
    effects = resolveNameList(jsonMember(value, "effects"), effectsByName, name, "input effect");
    textures = resolveNameList(jsonMember(value, "textures"), texturesByName, name, "texture");
    font_textures = resolveNameList(jsonMember(value, "font_textures"), fontTexturesByName, name, "font texture");
    scene_name = jsonString(value, "scene");
    const std::string programName = jsonString(value, "program");
    program = programsByFragmentFilename.find(programName);
    if (!program && !programName.empty())
        reportMissing(name, "program named \"" + programName + "\"", "it draws nothing");
    createGlObjects();
}

void Effect::createGlObjects() {
    if (!hasGlContext()) return;
    createQuad();
    createFramebuffer();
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

void Effect::createFramebuffer() {
    const DisplaySize& size = player().display;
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
    if (status != GL_FRAMEBUFFER_COMPLETE) std::printf("FB Error! Status: 0x%x\n", status);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Effect::draw(const UniformCallback& uniforms, bool renderInputs) {
    // A program that did not link would only raise GL errors.
    if (!program || !program->linked) return;
    // A 3D effect (one with a scene) runs these steps twice with the scene in place of
    // the quad: a shadow pass into the scene's shadow target, then the main pass into
    // the framebuffer bound on entry.
    const int units = bindInputs(program, renderInputs);
    setStandardUniforms(program);
    if (uniforms) uniforms(nullptr);
    glBindVertexArray(quad_vertex_array.get());
    glDrawArrays(GL_TRIANGLES, 0, 6);
    unbindUnits(units);
}

int Effect::bindInputs(ShaderProgram* pass, bool renderInputs) {
    ShaderProgram* target = pass ? pass : program;
    if (renderInputs) renderInputEffects();
    if (feedback) ensureCaptureTarget();
    glUseProgram(target && target->linked ? target->gl_program.get() : 0);

    int unit = 0;
    if (feedback) bindUnit(unit, capture_texture.get());
    for (const Texture* texture : textures) bindUnit(unit, texture->gl_texture.get());
    for (const FontTexture* text : font_textures) bindUnit(unit, text->gl_texture.get());
    for (const Effect* input : effects) bindUnit(unit, input->colour_texture.get());
    if (screen_texture) {
        ensureCaptureTarget();
        readScreenIntoCapture();
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, capture_texture.get());
        uploadCaptureToBoundTexture();
        ++unit;
    }
    // A scene's units follow: its shadow map, then three units left empty for the
    // materials, and its joint matrices go to uniform-buffer binding point 0.
    return unit;
}

// Inputs are rendered one level deep: an input's own inputs keep what they last received.
void Effect::renderInputEffects() {
    GLint entryFramebuffer = 0;
    GLint entryViewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entryFramebuffer);
    glGetIntegerv(GL_VIEWPORT, entryViewport);
    const DisplaySize& size = player().display;
    for (Effect* input : effects) {
        // Without a framebuffer of its own the input would clear the caller's target.
        if (!input->framebuffer) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, input->framebuffer.get());
        glViewport(0, 0, size.window_width, size.window_height);
        glClear(GL_COLOR_BUFFER_BIT); // to the run-wide opaque black
        input->draw(UniformCallback(), false);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(entryFramebuffer));
        glViewport(entryViewport[0], entryViewport[1], entryViewport[2], entryViewport[3]);
    }
}

void Effect::setStandardUniforms(ShaderProgram* pass) {
    ShaderProgram* target = pass ? pass : program;
    if (!target || !target->linked) return;
    glUseProgram(target->gl_program.get());
    const UniformLocations& at = target->locations;
    const float beat = player().currentBeat;
    const int32_t loudness = soundAnalysis().loudness();
    const DisplaySize& size = player().display;
    if (at.beat != -1) glUniform1f(at.beat, beat);
    // The fraction keeps the beat's sign: -0.25 gives -0.25.
    if (at.iTime2 != -1) glUniform2f(at.iTime2, beat, beat - std::trunc(beat));
    if (at.sound != -1) glUniform1i(at.sound, loudness);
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

void Effect::captureScreen() {
    ensureCaptureTarget();
    readScreenIntoCapture();
    glBindTexture(GL_TEXTURE_2D, capture_texture.get());
    uploadCaptureToBoundTexture();
}

void Effect::ensureCaptureTarget() {
    const DisplaySize& size = player().display;
    if (!capture_buffer || capture_buffer->width != size.render_width ||
        capture_buffer->height != size.render_height) {
        capture_buffer = std::make_unique<Buffer>();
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
    if (!scene_name.empty()) value["scene"] = scene_name;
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
    out.writeU64(scene_id);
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
    scene_id = in.readReference("effect scene");
}

} // namespace beatline
