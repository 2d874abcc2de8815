#include "app/ProductionGpu.h"

#include "content/Log.h"
#include "render/PixelBudget.h"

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

bool failedToDecode(const Texture& texture, const UploadedTexture& uploaded) {
    return !uploaded && texture.image && texture.image->length() != 0;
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

// Images of `next` that did not decode take the place, with their GL texture, of the decoded
// image of the same name in `shown`.
void keepLastGoodTextures(Demo& next, ProductionGpu& gpu, const ShownProduction& shown,
                          ReloadResult& result) {
    for (size_t i = 0; i < next.textures.size(); ++i) {
        std::unique_ptr<Texture>& texture = next.textures[i];
        if (!failedToDecode(*texture, gpu.textures[i])) continue;
        size_t good = 0;
        while (good < shown.demo.textures.size() &&
               !(shown.gpu.textures[good] && shown.demo.textures[good]->name == texture->name))
            ++good;
        if (good == shown.demo.textures.size()) continue;
        repointTextures(next, texture.get(), shown.demo.textures[good].get());
        std::swap(texture, shown.demo.textures[good]);
        gpu.textures[i] = std::move(shown.gpu.textures[good]);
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

// The effects of `demo` with their targets, bound to what the earlier steps made.
PreparedEffects prepareEffects(const Demo& demo, ProductionGpu& gpu, const DisplaySize& size) {
    InputTextures bound;
    for (size_t i = 0; i < demo.textures.size(); ++i)
        bound.images[demo.textures[i].get()] = gpu.textures[i].texture.get();
    for (size_t i = 0; i < demo.font_textures.size(); ++i)
        bound.texts[demo.font_textures[i].get()] = &gpu.texts[i];
    return PreparedEffects(demo.effects, bound, size);
}

} // namespace

ProductionGpu prepareGpu(Demo& demo, const DisplaySize& display, const ShownProduction* shown,
                         ReloadResult& result) {
    ProductionGpu gpu;
    for (auto& program : demo.shaders)
        if (!shown || !adoptCompiled(*program, demo.shaders, shown->demo)) program->rebuild(&demo.shaders);
    if (shown) keepLastGoodPrograms(demo, shown->demo, result);
    {
        const PixelBudgetScope pixels(demo.pixel_budget);
        for (const auto& texture : demo.textures)
            gpu.textures.push_back(decodeTexture(*texture));
    }
    if (shown) keepLastGoodTextures(demo, gpu, *shown, result);
    for (const auto& text : demo.font_textures)
        gpu.texts.push_back(uploadText(*text));
    for (auto& model : demo.models)
        model->upload();
    if (shown) keepLastGoodModels(demo, shown->demo, result);
    gpu.effects = prepareEffects(demo, gpu, display);
    return gpu;
}

} // namespace beatline
