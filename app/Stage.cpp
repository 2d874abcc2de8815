#include "app/Stage.h"

#include "content/Log.h"
#include "render/GlHelpers.h"
#include "render/PixelBudget.h"
#include "render/ShaderProgram.h"
#include "timeline/Dispatch.h"

#include <GL/glew.h>

#include <algorithm>

namespace beatline {

namespace {

template <class T> using List = std::vector<std::unique_ptr<T>>;

// The object of `list` for which `same` holds, or null.
template <class T, class Same> std::unique_ptr<T>* findIn(List<T>& list, Same same) {
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const auto& object) { return same(*object); });
    return found == list.end() ? nullptr : &*found;
}

// Every reference of the effects to `from` now points at `to`.
void repointPrograms(Demo& demo, const ShaderProgram* from, ShaderProgram* to) {
    for (auto& effect : demo.effects)
        if (effect->program == from) effect->program = to;
}

void repointTextures(Demo& demo, Texture* from, Texture* to) {
    for (auto& effect : demo.effects)
        std::replace(effect->textures.begin(), effect->textures.end(), from, to);
}

void repointModels(Demo& demo, const Model* from, Model* to) {
    for (auto& scene : demo.scenes)
        if (scene->root_node && scene->root_node->model == from) scene->root_node->model = to;
}

bool failedToDecode(const Texture& texture) {
    return !texture.gl_texture && texture.image && texture.image->length() != 0;
}

// Programs of `next` that did not link take the place of the linked program with the
// same fragment file in `shown`, which is about to go: the picture keeps what it had.
void keepLastGoodPrograms(Demo& next, Demo& shown, ReloadResult& result) {
    for (auto& program : next.shaders) {
        if (program->linked) continue;
        std::unique_ptr<ShaderProgram>* good = findIn(shown.shaders, [&](const ShaderProgram& old) {
            return old.linked && old.fragment_shader_filename == program->fragment_shader_filename;
        });
        if (!good) continue;
        std::string line =
            program->fragment_shader_filename + ": did not compile; showing its last good version";
        const CompileResult& failed = program->compile_result;
        const auto named = std::find_if(failed.messages.begin(), failed.messages.end(),
                                        [](const CompileMessage& message) { return !message.file.empty(); });
        if (named != failed.messages.end()) line += " (" + describe(*named) + ")";
        repointPrograms(next, program.get(), good->get());
        std::swap(program, *good);
        result.kept_last_good.push_back(std::move(line));
    }
}

void keepLastGoodTextures(Demo& next, Demo& shown, ReloadResult& result) {
    for (auto& texture : next.textures) {
        if (!failedToDecode(*texture)) continue;
        std::unique_ptr<Texture>* good = findIn(
            shown.textures, [&](const Texture& old) { return old.gl_texture && old.name == texture->name; });
        if (!good) continue;
        repointTextures(next, texture.get(), good->get());
        std::swap(texture, *good);
        result.kept_last_good.push_back(texture->name + ": cannot be decoded; showing its last good version");
    }
}

// Models of `next` whose file no longer parses take the place of the parsed model of the
// same file in `shown`, like programs and images: the scenes keep drawing what they had.
void keepLastGoodModels(Demo& next, Demo& shown, ReloadResult& result) {
    for (auto& model : next.models) {
        if (model->parsed) continue;
        std::unique_ptr<Model>* good =
            findIn(shown.models, [&](const Model& old) { return old.parsed && old.name == model->name; });
        if (!good) continue;
        repointModels(next, model.get(), good->get());
        std::swap(model, *good);
        result.kept_last_good.push_back(model->name + ": cannot be read; showing its last good version");
    }
}

// A program whose texts (includes resolved) are those of a linked program of `shown`
// takes over that program's compiled objects instead of compiling them again, so an edit
// of the timeline alone compiles nothing. Its own uniform list is located anew.
bool adoptCompiled(ShaderProgram& program, const ShaderList& programs, Demo& shown) {
    const std::string resolved = resolveIncludes(program.fragment_shader_source, programs, &program);
    std::unique_ptr<ShaderProgram>* same = findIn(shown.shaders, [&](const ShaderProgram& old) {
        return old.linked && old.vertex_shader_source == program.vertex_shader_source &&
               old.resolved_fragment_source == resolved;
    });
    if (!same) return false;
    ShaderProgram& old = **same;
    program.vertex_shader = std::move(old.vertex_shader);
    program.fragment_shader = std::move(old.fragment_shader);
    program.gl_program = std::move(old.gl_program);
    program.resolved_fragment_source = resolved;
    program.compile_log = old.compile_log;
    program.compile_result = old.compile_result;
    program.linked = true;
    old.linked = false; // its objects are gone: nothing else takes them
    program.locateUniforms();
    return true;
}

// Everything of `demo` that its frames need in GL; `shown`, when reloading, lends its
// last good programs, images and models to what fails in `demo`.
void prepare(Demo& demo, const StageSettings& settings, Demo* shown, ReloadResult& result) {
    for (auto& sample : demo.audio_samples)
        sample->decode(settings.audio);
    for (auto& program : demo.shaders)
        if (!shown || !adoptCompiled(*program, demo.shaders, *shown)) program->rebuild(&demo.shaders);
    if (shown) keepLastGoodPrograms(demo, *shown, result);
    {
        const PixelBudgetScope pixels(demo.pixel_budget);
        for (auto& texture : demo.textures)
            if (!texture->gl_texture) texture->decodeImage();
    }
    if (shown) keepLastGoodTextures(demo, *shown, result);
    for (auto& text : demo.font_textures)
        text->createGlTexture();
    for (auto& model : demo.models)
        model->upload();
    if (shown) keepLastGoodModels(demo, *shown, result);
}

// The effects of `demo` with their targets, and bound to what preparation made.
PreparedEffects prepareEffects(const Demo& demo, const DisplaySize& size) {
    InputTextures bound;
    for (const auto& texture : demo.textures)
        bound.images[texture.get()] = texture->gl_texture.get();
    for (const auto& text : demo.font_textures)
        bound.texts[text.get()] = text->gl_texture.get();
    return PreparedEffects(demo.effects, bound, size);
}

// The shadow map every scene takes turns with: as large as the largest scene asks for,
// or the preview's square size.
ShadowSize shadowSizeFor(const Demo& demo, int32_t previewSize) {
    if (previewSize != 0) return ShadowSize{previewSize, previewSize};
    ShadowSize largest;
    for (const auto& scene : demo.scenes) {
        largest.width = std::max(largest.width, scene->shadow_width);
        largest.height = std::max(largest.height, scene->shadow_height);
    }
    return largest;
}

} // namespace

void setRunWideGlState() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

Stage::Stage(std::unique_ptr<Demo> production, const StageSettings& settings)
    : settings_(settings), production_(std::move(production)) {
    setRunWideGlState();
    ReloadResult none;
    prepare(*production_, settings_, nullptr, none);
    effects_ = prepareEffects(*production_, settings_.display);
    soundTexture_ = std::make_unique<Texture>(kSoundTextureWidth, kSoundTextureHeight);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    whiteTexture_.reset(createPixelTexture(white));
    shadowTarget_ = std::make_unique<ShadowTarget>(shadowSizeFor(*production_, settings_.shadow_size));
}

Stage::~Stage() = default;

FrameInputs Stage::frameInputs(float beat, int32_t loudness) const {
    return FrameInputs{
        beat, loudness, settings_.display, soundTexture_.get(), whiteTexture_.get(), shadowTarget_.get()};
}

void Stage::warmUp() {
    effects_.warmUp(frameInputs(0.0f, 0));
}

void Stage::render(float beat, SoundAnalysis& analysis, const FrameTarget& target) {
    const DisplaySize& display = settings_.display;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, display.render_width, display.render_height);
    // The whole image anew every frame, from the analysis of the latest mixed chunk.
    soundTexture_->uploadPixels(analysis.pixels());
    renderFrame(production_->events, frameInputs(beat, analysis.loudness()), effects_);
    if (target.rgba) {
        target.rgba->resize(size_t(display.render_width) * size_t(display.render_height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, display.render_width, display.render_height, GL_RGBA, GL_UNSIGNED_BYTE,
                     target.rgba->data());
    }
    if (target.window) SDL_GL_SwapWindow(target.window);
}

ReloadResult Stage::reload(std::unique_ptr<Demo> next) {
    ReloadResult result;
    prepare(*next, settings_, production_.get(), result);
    for (const std::string& line : result.kept_last_good)
        logLine(LogLevel::Error, "app", line);
    PreparedEffects effects = prepareEffects(*next, settings_.display);
    effects_ = std::move(effects);
    production_ = std::move(next); // the shown one, with the failed objects it took in, goes now
    const ShadowSize shadowSize = shadowSizeFor(*production_, settings_.shadow_size);
    if (!(shadowSize == shadowTarget_->size())) shadowTarget_ = std::make_unique<ShadowTarget>(shadowSize);
    return result;
}

} // namespace beatline
