/*
 * Turns each effect record into GL objects and draws it. PreparedEffects makes one PreparedEffect
 * per record, then resolves images, texts, inputs and scene through the EffectSources maps. A 2D
 * draw binds inputs to units counting from 0, sets the standard and then the declared uniforms,
 * and draws the quad. A 3D draw runs a shadow pass and then a main pass through the scene. A
 * screen capture copies the window's back buffer into a CPU buffer and uploads it to a texture.
 */
#include "render/PreparedEffect.h"

#include "content/Log.h"
#include "render/ShadowTarget.h"

#include <cmath>

namespace beatline {

namespace {

// Two triangles covering clip space; shaders work from gl_FragCoord and "resolution".
constexpr float kQuad[18] = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};
// Kept apart from the units that bindInputs counts up from 0; draw binds it before the passes and
// clears it after them, and unbindUnits does not reach it.
constexpr GLint kSoundTextureUnit = 16;

// When there is no shadow target this is 0, so the shadow unit binds no texture.
GLuint shadowMapOf(const FrameInputs& frame) {
    return frame.shadow_target ? frame.shadow_target->depthTexture() : 0;
}

// Binding and advancing in one step means the order of the calls decides which unit each input
// lands on.
void bindUnit(int& unit, GLuint texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    ++unit;
}

void bindSoundUnit(GLuint texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + kSoundTextureUnit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

// A record absent from the map, including a null one, gives a value-initialised Owner: a null
// pointer, or texture 0.
template <class T, class Owner>
Owner boundFor(const std::unordered_map<const T*, Owner>& bound, const T* record) {
    const auto found = bound.find(record);
    return found == bound.end() ? Owner() : found->second;
}

} // namespace

PreparedEffect::PreparedEffect(const Effect& record, const CompiledProgram* compiled,
                               const DisplaySize& renderSize)
    : effect(record), program(compiled) {
    createQuad();
    createFramebuffer(renderSize);
}

// The vertex array is bound before the buffer and the attribute are set, so it records that
// attribute setup; it is left bound afterwards.
void PreparedEffect::createQuad() {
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

void PreparedEffect::createFramebuffer(const DisplaySize& size) {
    GLuint object = 0;
    glGenFramebuffers(1, &object);
    framebuffer.reset(object);
    // `object` is reused for the texture name once the framebuffer name has been handed to its
    // wrapper.
    glGenTextures(1, &object);
    colour_texture.reset(object);
    glBindTexture(GL_TEXTURE_2D, colour_texture.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.render_width, size.render_height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    setSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_texture.get(), 0);
    const GLenum colour = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &colour); // WebGL2 has no glDrawBuffer
    // An incomplete framebuffer is only logged; the object is kept and drawing into it still goes
    // ahead.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        logFormat(LogLevel::Error, "render", "FB Error! Status: 0x%x", status);
    // This leaves the default framebuffer bound, not whatever was bound on entry.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void PreparedEffect::draw(const FrameInputs& frame, const EffectValues& values, bool renderInputs) {
    // A program that did not link would only raise GL errors.
    if (!program || !program->linked) return;
    // Bound before the inputs render, which see it too.
    const bool withSound = values.sound && program->locations.sound_texture != -1;
    if (withSound) bindSoundUnit(frame.sound_texture);
    drawPasses(frame, values, renderInputs);
    // This is cleared only when it was bound, so a unit 16 binding made by someone else is kept.
    if (withSound) bindSoundUnit(0);
}

void PreparedEffect::drawPasses(const FrameInputs& frame, const EffectValues& values, bool renderInputs) {
    // A scene takes the two-pass path, which does its own binding and leaves the quad unused.
    if (scene) {
        drawScenePasses(frame, values, renderInputs);
        return;
    }
    const BoundInputs bound = bindInputs(frame, renderInputs);
    setStandardUniforms(frame);
    if (values.uniforms) setDeclaredUniforms(*values.uniforms);
    glBindVertexArray(quad_vertex_array.get());
    // Six vertices are the two triangles of kQuad.
    glDrawArrays(GL_TRIANGLES, 0, 6);
    // The count comes from bindInputs, so every unit it filled is cleared and no other.
    unbindUnits(bound.units);
}

BoundInputs PreparedEffect::bindInputs(const FrameInputs& frame, bool renderInputs) {
    // Inputs render before this program is made current, because drawing them makes their own
    // programs current.
    if (renderInputs) renderInputEffects(frame);
    if (effect.feedback) ensureCaptureTarget(frame.display);
    glUseProgram(program && program->linked ? program->gl_program.get() : 0);

    int unit = 0;
    // The feedback unit holds whatever the capture texture last received, from captureScreen or a
    // screen_texture bind, not the current screen.
    if (effect.feedback) bindUnit(unit, capture_texture.get());
    for (const GLuint texture : textures)
        bindUnit(unit, texture);
    for (UploadedText* text : texts) {
        // bindText binds on the active unit and is not given the counter, so the unit is advanced
        // here.
        glActiveTexture(GLenum(GL_TEXTURE0 + unit++));
        bindText(*text);
    }
    for (const PreparedEffect* input : inputs)
        bindUnit(unit, input->colour_texture.get());
    // With feedback, two images and one input, the units are: capture 0, images 1 and 2, input 3,
    // and the fresh screen capture 4, which shares the capture texture with unit 0.
    if (effect.screen_texture) {
        ensureCaptureTarget(frame.display);
        readScreenIntoCapture();
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, capture_texture.get());
        uploadCaptureToBoundTexture();
        ++unit;
    }
    // A scene's units follow: its shadow map, then three units left empty for the
    // materials, which mesh drawing fills.
    BoundInputs bound;
    // Continuing from unit 5, this gives shadow map 5, base colour 6, metallic-roughness 7,
    // emissive 8, and units = 9.
    if (scene && program) {
        MeshBindings& mesh = bound.mesh;
        mesh.shadow_map_unit = GLenum(GL_TEXTURE0 + unit);
        bindUnit(unit, shadowMapOf(frame));
        for (GLenum* material : {&mesh.base_color_unit, &mesh.metallic_roughness_unit, &mesh.emissive_unit}) {
            *material = GLenum(GL_TEXTURE0 + unit);
            bindUnit(unit, 0);
        }
    }
    bound.units = unit;
    return bound;
}

void PreparedEffect::drawScenePasses(const FrameInputs& frame, const EffectValues& values,
                                     bool renderInputs) {
    // draw returns before reaching here when program is null or unlinked, so the dereference
    // holds.
    const CompiledProgram& compiled = *program;
    auto drawPass = [&](bool shadowPass, bool withInputs) {
        const BoundInputs bound = bindInputs(frame, withInputs);
        setStandardUniforms(frame);
        if (compiled.locations.uIsShadowRenderPass != -1)
            glUniform1i(compiled.locations.uIsShadowRenderPass, shadowPass ? 1 : 0);
        if (values.uniforms) setDeclaredUniforms(*values.uniforms);
        scene->drawPass(compiled, bound.mesh, frame.white_texture, shadowMapOf(frame), values.scene,
                        shadowPass);
        unbindUnits(bound.units);
    };
    // Without a usable target there is nothing to draw the pass into: the main pass
    // samples the far-plane stand-in, and the scene shows without shadows.
    if (frame.shadow_target && frame.shadow_target->beginPass()) {
        // The shadow pass never renders inputs; only the main pass may, and only when the caller
        // asks.
        drawPass(true, false);
        // The main pass goes to the default framebuffer, not to whatever was bound before the
        // shadow pass.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // The viewport is set to the render size regardless of what the shadow pass left.
    glViewport(0, 0, frame.display.render_width, frame.display.render_height);
    drawPass(false, renderInputs);
}

// Inputs are rendered one level deep: an input's own inputs keep what they last received.
void PreparedEffect::renderInputEffects(const FrameInputs& frame) {
    // The caller's draw framebuffer and viewport are restored after each input, so the next input
    // and the final draw use the target they were given.
    GLint entryFramebuffer = 0;
    GLint entryViewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entryFramebuffer);
    glGetIntegerv(GL_VIEWPORT, entryViewport);
    const DisplaySize& size = frame.display;
    for (PreparedEffect* input : inputs) {
        // Without a framebuffer of its own the input would clear the caller's target.
        if (!input->framebuffer) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, input->framebuffer.get());
        glViewport(0, 0, size.window_width, size.window_height);
        glClear(GL_COLOR_BUFFER_BIT); // to the run-wide opaque black
        // Default values and renderInputs false: the input sets no declared uniforms, binds no
        // sound, and renders nothing of its own inputs.
        input->draw(frame, EffectValues(), false);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(entryFramebuffer));
        glViewport(entryViewport[0], entryViewport[1], entryViewport[2], entryViewport[3]);
    }
}

void PreparedEffect::setStandardUniforms(const FrameInputs& frame) {
    const CompiledProgram* target = program;
    // Each uniform is set only when the program has a location for it, so a program that does not
    // declare one gets no GL error.
    if (!target || !target->linked) return;
    glUseProgram(target->gl_program.get());
    const UniformLocations& at = target->locations;
    const float beat = frame.beat;
    const DisplaySize& size = frame.display;
    if (at.beat != -1) glUniform1f(at.beat, beat);
    // The fraction keeps the beat's sign: -0.25 gives -0.25.
    if (at.iTime2 != -1) glUniform2f(at.iTime2, beat, beat - std::trunc(beat));
    // Loudness is passed as an integer uniform.
    if (at.sound != -1) glUniform1i(at.sound, frame.loudness);
    if (at.sound_texture != -1) glUniform1i(at.sound_texture, kSoundTextureUnit);
    for (int i = 0; i < UniformLocations::kTextureSlots; ++i)
        if (at.tex[i] != -1) glUniform1i(at.tex[i], i);
    if (at.resolution != -1) glUniform2f(at.resolution, float(size.render_width), float(size.render_height));
    if (at.camera_position != -1) glUniform3f(at.camera_position, 0.0f, 0.0f, 0.0f);
    if (at.camera_rotation != -1) glUniform3f(at.camera_rotation, 0.0f, 0.0f, 0.0f);
}

// Units 0 to count-1 are cleared, leaving unit count-1 active; with count 0 nothing changes.
void PreparedEffect::unbindUnits(int count) {
    for (int unit = 0; unit < count; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void PreparedEffect::pushUniformDefaults() {
    // Entries are paired by index with the program's locations, stopping at the shorter list.
    if (!program || !program->linked || !effect.program) return;
    glUseProgram(program->gl_program.get());
    const auto& defs = effect.program->uniform_defs;
    for (size_t i = 0; i < defs.size() && i < program->uniform_locations.size(); ++i)
        if (program->uniform_locations[i] != -1)
            glUniform1f(program->uniform_locations[i], defs[i]->default_value);
}

void PreparedEffect::setDeclaredUniforms(const std::vector<float>& values) {
    // This assumes a non-null program already in use; the draw paths call it after
    // setStandardUniforms made it current.
    const std::vector<GLint>& locations = program->uniform_locations;
    for (size_t i = 0; i < values.size() && i < locations.size(); ++i)
        if (locations[i] != -1) glUniform1f(locations[i], values[i]);
}

void PreparedEffect::captureScreen(const DisplaySize& size) {
    ensureCaptureTarget(size);
    readScreenIntoCapture();
    // The capture texture is bound on whichever unit is active and stays bound afterwards.
    glBindTexture(GL_TEXTURE_2D, capture_texture.get());
    uploadCaptureToBoundTexture();
}

void PreparedEffect::ensureCaptureTarget(const DisplaySize& size) {
    if (!capture_buffer || capture_buffer->width != size.render_width ||
        capture_buffer->height != size.render_height) {
        // A change of render size makes a new buffer and drops the texture, so both are remade at
        // the new size.
        capture_buffer = std::make_unique<Buffer>(size.render_width, size.render_height);
        capture_texture.reset();
    }
    if (capture_texture) return;
    // createTexture leaves the new texture bound on the active unit, which may hold an
    // input of the coming draw (the sound texture on unit 16): keep that binding.
    const KeepBoundTexture keep;
    capture_texture.reset(createTexture(capture_buffer->width, capture_buffer->height,
                                        capture_buffer->pixels.data(), GL_CLAMP_TO_EDGE));
}

// Always the window's back buffer, also while an input renders into its framebuffer.
void PreparedEffect::readScreenIntoCapture() {
    GLint readFramebuffer = 0;
    // The read framebuffer binding is saved and restored around reading the default framebuffer's
    // back buffer.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, capture_buffer->width, capture_buffer->height, GL_RGBA, GL_UNSIGNED_BYTE,
                 capture_buffer->pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
}

void PreparedEffect::uploadCaptureToBoundTexture() {
    // Uploads to whatever texture is bound on the active unit, so callers bind the capture texture
    // first.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, capture_buffer->width, capture_buffer->height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, capture_buffer->pixels.data());
}

PreparedEffects::PreparedEffects(const std::vector<std::unique_ptr<Effect>>& effects,
                                 const EffectSources& sources, const DisplaySize& size) {
    // Building all effects and the map first lets the second pass resolve inputs that name an
    // effect appearing later in the list.
    list_.reserve(effects.size());
    for (const auto& effect : effects) {
        list_.push_back(
            std::make_unique<PreparedEffect>(*effect, boundFor(sources.programs, effect->program), size));
        byRecord_[effect.get()] = list_.back().get();
    }
    for (const auto& prepared : list_) {
        const Effect& record = prepared->effect;
        for (const Texture* texture : record.textures)
            prepared->textures.push_back(boundFor(sources.images, texture));
        for (const FontTexture* text : record.font_textures)
            if (UploadedText* upload = boundFor(sources.texts, text)) prepared->texts.push_back(upload);
        for (const Effect* input : record.effects)
            if (PreparedEffect* found = find(input)) prepared->inputs.push_back(found);
        // A null result means the effect draws as 2D.
        prepared->scene = boundFor(sources.scenes, record.scene);
    }
}

PreparedEffect* PreparedEffects::find(const Effect* effect) const {
    const auto found = byRecord_.find(effect);
    return found == byRecord_.end() ? nullptr : found->second;
}

void PreparedEffects::warmUp(const FrameInputs& frame) const {
    for (const auto& effect : list_)
        effect->draw(frame, EffectValues(), false);
}

} // namespace beatline
