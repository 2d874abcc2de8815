#include "app/ProductionGpu.h"

#include "content/Log.h"
#include "render/PixelBudget.h"

#include <algorithm>

namespace beatline {

namespace {

// The index in `list` of the first object for which `good(index)` holds, or the list's size.
template <class List, class Good> size_t indexWhere(const List& list, Good good) {
    size_t i = 0;
    while (i < list.size() && !good(i))
        ++i;
    return i;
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

// Programs of `next` that did not link take the place, with their compiled objects, of
// the linked program with the same fragment file in `shown`, which is about to go: the
// picture keeps what it had.
void keepLastGoodPrograms(Demo& next, ProductionGpu& gpu, ShownProduction& shown, ReloadResult& result) {
    for (size_t i = 0; i < next.shaders.size(); ++i) {
        std::unique_ptr<ShaderProgram>& program = next.shaders[i];
        if (gpu.programs[i].linked) continue;
        const size_t good = indexWhere(shown.demo.shaders, [&](size_t j) {
            return shown.gpu.programs[j].linked &&
                   shown.demo.shaders[j]->fragment_shader_filename == program->fragment_shader_filename;
        });
        if (good == shown.demo.shaders.size()) continue;
        std::string line =
            program->fragment_shader_filename + ": did not compile; showing its last good version";
        const CompileResult& failed = gpu.programs[i].compile_result;
        if (const CompileMessage* located = failed.firstLocated()) line += " (" + describe(*located) + ")";
        for (const StepResult* step : {&failed.vertex, &failed.fragment, &failed.link})
            for (const CompileMessage& message : step->messages)
                result.compile_messages.push_back(describe(message));
        repointPrograms(next, program.get(), shown.demo.shaders[good].get());
        std::swap(program, shown.demo.shaders[good]);
        gpu.programs[i] = std::move(shown.gpu.programs[good]);
        shown.gpu.programs[good].linked = false; // its objects are gone: nothing else takes them
        result.kept_last_good.push_back(std::move(line));
    }
}

// Images of `next` that did not decode take the place, with their GL texture, of the decoded
// image of the same name in `shown`.
void keepLastGoodTextures(Demo& next, ProductionGpu& gpu, ShownProduction& shown, ReloadResult& result) {
    for (size_t i = 0; i < next.textures.size(); ++i) {
        std::unique_ptr<Texture>& texture = next.textures[i];
        if (!failedToDecode(*texture, gpu.textures[i])) continue;
        const size_t good = indexWhere(shown.demo.textures, [&](size_t j) {
            return shown.gpu.textures[j] && shown.demo.textures[j]->name == texture->name;
        });
        if (good == shown.demo.textures.size()) continue;
        repointTextures(next, texture.get(), shown.demo.textures[good].get());
        std::swap(texture, shown.demo.textures[good]);
        gpu.textures[i] = std::move(shown.gpu.textures[good]);
        result.kept_last_good.push_back(texture->name + ": cannot be decoded; showing its last good version");
    }
}

// Models of `next` whose file no longer parses take the place, with their GL objects, of
// the parsed model of the same file in `shown`, like programs and images: the scenes keep
// drawing what they had.
void keepLastGoodModels(Demo& next, ProductionGpu& gpu, ShownProduction& shown, ReloadResult& result) {
    for (size_t i = 0; i < next.models.size(); ++i) {
        std::unique_ptr<Model>& model = next.models[i];
        if (model->parsed) continue;
        const size_t good = indexWhere(shown.demo.models, [&](size_t j) {
            return shown.demo.models[j]->parsed && shown.demo.models[j]->name == model->name;
        });
        if (good == shown.demo.models.size()) continue;
        repointModels(next, model.get(), shown.demo.models[good].get());
        std::swap(model, shown.demo.models[good]);
        gpu.models[i] = std::move(shown.gpu.models[good]);
        result.kept_last_good.push_back(model->name + ": cannot be read; showing its last good version");
    }
}

// Each scene of `demo` bound to the GL objects of the model it shows, and to the
// prepared scene whose camera it borrows.
std::vector<std::unique_ptr<PreparedScene>> prepareScenes(const Demo& demo, const ProductionGpu& gpu) {
    std::vector<std::unique_ptr<PreparedScene>> scenes;
    for (const auto& scene : demo.scenes) {
        const Model* model = scene->root_node ? scene->root_node->model : nullptr;
        const size_t index = indexWhere(demo.models, [&](size_t i) { return demo.models[i].get() == model; });
        scenes.push_back(std::make_unique<PreparedScene>(
            *scene, index < gpu.models.size() ? &gpu.models[index] : nullptr));
    }
    for (size_t i = 0; i < demo.scenes.size(); ++i) {
        const Scene* other = demo.scenes[i]->camera_scene;
        const size_t j = indexWhere(demo.scenes, [&](size_t k) { return demo.scenes[k].get() == other; });
        if (other && j < scenes.size()) scenes[i]->borrowCameraFrom(scenes[j].get());
    }
    return scenes;
}

// `program` compiled, or, when its texts (includes resolved) are those of a linked program
// of `shown`, that program's compiled objects taken over, so an edit of the timeline alone
// compiles nothing; its own uniform list is located anew.
CompiledProgram compileOrAdopt(const ShaderProgram& program, const ShaderList& programs,
                               ShownProduction* shown) {
    if (!shown) return compileProgram(program, &programs);
    const std::string resolved = resolveIncludes(program.fragment_shader_source, programs, &program);
    const size_t same = indexWhere(shown->demo.shaders, [&](size_t j) {
        const CompiledProgram& old = shown->gpu.programs[j];
        return old.linked && shown->demo.shaders[j]->vertex_shader_source == program.vertex_shader_source &&
               old.resolved_fragment_source == resolved;
    });
    if (same == shown->demo.shaders.size()) return compileProgram(program, &programs);
    CompiledProgram adopted = std::move(shown->gpu.programs[same]);
    shown->gpu.programs[same].linked = false; // its objects are gone: nothing else takes them
    locateUniforms(adopted, program);
    return adopted;
}

// `texture` decoded, or, when `shown` holds a decoded image of the same name and bytes,
// that image's GL texture taken over (its pixels still counted against the budget), so an
// edit that leaves the images alone decodes none.
UploadedTexture decodeOrAdopt(const Texture& texture, ShownProduction* shown) {
    if (!shown || !texture.image) return decodeTexture(texture);
    const size_t same = indexWhere(shown->demo.textures, [&](size_t j) {
        const Texture& old = *shown->demo.textures[j];
        return shown->gpu.textures[j] && old.name == texture.name && old.image &&
               old.image->bytes == texture.image->bytes;
    });
    if (same == shown->demo.textures.size()) return decodeTexture(texture);
    UploadedTexture& old = shown->gpu.textures[same];
    if (!takePixels("Texture \"" + texture.name + "\"", old.width, old.height)) return {};
    return std::move(old);
}

// The effects of `demo` with their targets, bound to what the earlier steps made.
PreparedEffects prepareEffects(const Demo& demo, ProductionGpu& gpu, const DisplaySize& size) {
    EffectSources sources;
    for (size_t i = 0; i < demo.shaders.size(); ++i)
        sources.programs[demo.shaders[i].get()] = &gpu.programs[i];
    for (size_t i = 0; i < demo.textures.size(); ++i)
        sources.images[demo.textures[i].get()] = gpu.textures[i].texture.get();
    for (size_t i = 0; i < demo.font_textures.size(); ++i)
        sources.texts[demo.font_textures[i].get()] = &gpu.texts[i];
    for (size_t i = 0; i < demo.scenes.size(); ++i)
        sources.scenes[demo.scenes[i].get()] = gpu.scenes[i].get();
    return PreparedEffects(demo.effects, sources, size);
}

} // namespace

ProductionGpu prepareGpu(Demo& demo, const DisplaySize& display, ShownProduction* shown,
                         ReloadResult& result) {
    ProductionGpu gpu;
    for (const auto& program : demo.shaders)
        gpu.programs.push_back(compilesUndrawnPrograms() || demo.drawsWith(*program)
                                   ? compileOrAdopt(*program, demo.shaders, shown)
                                   : CompiledProgram{});
    if (shown) keepLastGoodPrograms(demo, gpu, *shown, result);
    {
        const PixelBudgetScope pixels(demo.pixel_budget);
        for (const auto& texture : demo.textures)
            gpu.textures.push_back(decodeOrAdopt(*texture, shown));
        for (const auto& text : demo.font_textures)
            gpu.texts.push_back(uploadText(*text));
    }
    if (shown) keepLastGoodTextures(demo, gpu, *shown, result);
    for (auto& model : demo.models)
        gpu.models.push_back(uploadModel(*model));
    if (shown) keepLastGoodModels(demo, gpu, *shown, result);
    gpu.scenes = prepareScenes(demo, gpu);
    gpu.effects = prepareEffects(demo, gpu, display);
    return gpu;
}

} // namespace beatline
