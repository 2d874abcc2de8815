/*
 * Implements inspect, which reads a playable or package and prints what it holds, as indented text
 * or, with --json, as JSON. summarize turns the Demo into one Json value: a few timing fields plus
 * a "collections" object holding one entry list per kind of object. printText renders that same
 * value, so both outputs come from it. Facts that need GL (compile logs, image sizes and vertex
 * array counts) come from buildOnGl on a hidden context and are left out when there is no display.
 * While reading and building, the player's log goes to stderr through toStderr, so standard output
 * holds only the summary.
 */
#include "tools/Arguments.h"
#include "tools/Commands.h"

#include "content/Json.h"
#include "content/Log.h"
#include "platform/HiddenGlContext.h"
#include "production/ProjectText.h"
#include "render/CompiledProgram.h"
#include "render/UploadedTexture.h"
#include "scene/AnimationImport.h"
#include "scene/UploadedModel.h"

#include <SDL_ttf.h>
#include <algorithm>

namespace beatline::tool {

namespace {

// Works for any list whose objects have a name and a buffer; each entry holds the name and the
// buffer's length in bytes.
template <class T> Json blobEntries(const std::vector<std::unique_ptr<T>>& list) {
    Json entries = Json::array();
    for (const auto& object : list)
        entries.push_back({{"name", object->name}, {"size", object->buffer->length()}});
    return entries;
}

// Same shape as blobEntries, but the size is taken from each sample's bytes.
Json sampleEntries(const std::vector<std::unique_ptr<AudioSample>>& samples) {
    Json entries = Json::array();
    for (const auto& sample : samples) {
        Json entry = {{"name", sample->name}, {"size", sample->bytes.length()}};
        entries.push_back(entry);
    }
    return entries;
}

// Takes non-owning raw pointers, which is how effects hold their textures, effects and font
// textures; only the names are listed.
template <class T> Json names(const std::vector<T*>& objects) {
    Json list = Json::array();
    for (const T* object : objects)
        list.push_back(object->name);
    return list;
}

Json eventEntries(const std::vector<std::unique_ptr<Event>>& events) {
    Json entries = Json::array();
    for (const auto& event : events) {
        Json entry = {{"name", event->name}, {"type", event->type}, {"tracks", event->tracks.size()}};
        // Only types from kEffectEvent to kGroupEvent, both included, carry a beat range and
        // visibility; every event lists its track count.
        if (event->type >= kEffectEvent && event->type <= kGroupEvent) {
            entry["beats"] = Json::array({event->start_beat, event->end_beat});
            entry["visible"] = event->visible;
        }
        // A group event without a group gets "" rather than null.
        if (event->type == kGroupEvent) entry["group"] = event->group ? event->group->name : "";
        entries.push_back(std::move(entry));
    }
    return entries;
}

Json groupEntries(const std::vector<std::unique_ptr<EventGroup>>& groups) {
    Json entries = Json::array();
    for (const auto& group : groups) {
        Json members = Json::array();
        for (const Event* member : group->events)
            members.push_back(member ? member->name : "");
        entries.push_back({{"name", group->name}, {"events", std::move(members)}});
    }
    return entries;
}

// `compiled` holds the programs as the stage compiles them, per program; empty without GL.
Json shaderEntries(const Demo& demo, const std::vector<CompiledProgram>& compiled) {
    Json entries = Json::array();
    for (size_t i = 0; i < demo.shaders.size(); ++i) {
        const auto& program = demo.shaders[i];
        Json uniforms = Json::array();
        for (const auto& def : program->uniform_defs)
            uniforms.push_back(def->name);
        Json entry = {{"name", program->fragment_shader_filename},
                      {"vertex_shader", program->vertex_shader_filename},
                      {"uniforms", uniforms}};
        // Without GL, `compiled` is empty and no entry gets a "log" key; printText shows a log
        // only where that key exists.
        if (i < compiled.size()) entry["log"] = compiled[i].compile_log;
        entries.push_back(entry);
    }
    return entries;
}

// `decoded` holds the images as the stage decodes them, per texture; empty without GL.
Json textureEntries(const Demo& demo, const std::vector<UploadedTexture>& decoded) {
    Json entries = Json::array();
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        const Texture& texture = *demo.textures[i];
        Json entry = {{"name", texture.name}, {"size", texture.image ? texture.image->length() : 0}};
        // Width and height appear only for images that decoded; an image that failed to decode
        // keeps just its name and byte size.
        if (i < decoded.size() && decoded[i]) {
            entry["width"] = decoded[i].width;
            entry["height"] = decoded[i].height;
        }
        entries.push_back(entry);
    }
    return entries;
}

Json effectEntries(const Demo& demo) {
    Json entries = Json::array();
    for (const auto& effect : demo.effects) {
        // A missing program, like a missing scene below, becomes JSON null rather than an empty
        // string.
        const Json program = effect->program ? Json(effect->program->fragment_shader_filename) : Json();
        entries.push_back({{"name", effect->name},
                           {"program", program},
                           {"textures", names(effect->textures)},
                           {"effects", names(effect->effects)},
                           {"font_textures", names(effect->font_textures)},
                           {"scene", effect->scene ? Json(effect->scene->name) : Json()},
                           {"feedback", effect->feedback},
                           {"screen_texture", effect->screen_texture}});
    }
    return entries;
}

// "opened" says whether SDL2_ttf could open the bytes at the point size.
Json fontEntries(const Demo& demo) {
    Json entries = Json::array();
    for (const auto& font : demo.fonts)
        entries.push_back({{"name", font->name},
                           {"filename", font->filename},
                           {"size", font->font_bytes.length()},
                           {"ptsize", font->point_size},
                           {"opened", font->handle != nullptr}});
    return entries;
}

Json fontTextureEntries(const Demo& demo) {
    Json entries = Json::array();
    for (const auto& text : demo.font_textures)
        entries.push_back({{"name", text->name},
                           {"width", text->width},
                           {"height", text->height},
                           {"font", text->font ? Json(text->font->name) : Json()},
                           {"center", text->center},
                           {"chars_per_beat", text->chars_per_beat}});
    return entries;
}

// Declared here because addAnimationEntries uses it before its definition further down.
void toStderr(LogLevel, std::string_view, std::string_view text);

// The player plays the first skin only: the later skin whose joint `node` is, when it is
// not also a joint of the first; else 0.
int laterSkinOf(const tinygltf::Model& gltf, int32_t node) {
    const auto holds = [node](const tinygltf::Skin& skin) {
        return std::find(skin.joints.begin(), skin.joints.end(), node) != skin.joints.end();
    };
    if (gltf.skins.empty() || holds(gltf.skins[0])) return 0;
    for (size_t k = 1; k < gltf.skins.size(); ++k)
        if (holds(gltf.skins[k])) return int(k);
    return 0;
}

// The skeleton and the animations as the player plays them. A model that was not
// uploaded (no GL) has its animation state built here, reporting to stderr.
void addAnimationEntries(const Model& model, Json& entry) {
    AnimationSet imported;
    // A model the stage uploaded already has its animation state, which is used as it is;
    // otherwise importAnimations builds the state here, with its reports sent to stderr.
    if (!model.animations_loaded) {
        const ScopedLogSink quiet(toStderr);
        imported = importAnimations(model.gltf, model.name);
    } else {
        imported = {model.skeleton, model.animations, model.node_poses};
    }
    entry["skeleton"] =
        imported.skeleton
            ? Json({{"name", imported.skeleton->name}, {"joints", imported.skeleton->joints.size()}})
            : Json();
    Json animations = Json::array();
    const std::vector<std::shared_ptr<animation::ModelAnimation>>& list = imported.animations->list;
    for (size_t a = 0; a < list.size(); ++a) {
        const animation::ModelAnimation& clip = *list[a];
        // The player plays neither cubic splines nor morph weights (nor any other path).
        Json unplayable = Json::array();
        // Each channel gets at most one reason, checked in this order: an unplayable path, then
        // cubic interpolation, then a joint of a later skin.
        for (size_t c = 0; c < clip.channels.size(); ++c) {
            const animation::Channel& channel = clip.channels[c];
            // The sampler index is range-checked first. A negative index becomes a huge size_t and
            // fails the check, so such a channel is not called cubic.
            const bool cubic =
                size_t(channel.sampler) < clip.samplers.size() &&
                clip.samplers[size_t(channel.sampler)].interpolation == animation::kCubicSpline;
            if (!channel.playable_path)
                unplayable.push_back("channel " + std::to_string(c) + ": " +
                                     model.gltf.animations[a].channels[c].target_path);
            else if (cubic)
                unplayable.push_back("channel " + std::to_string(c) + ": cubic spline");
            else if (const int skin = laterSkinOf(model.gltf, channel.node); skin > 0)
                unplayable.push_back("channel " + std::to_string(c) + ": joint of skin " +
                                     std::to_string(skin) + ", which the player does not play");
        }
        // The duration is the clip's end time minus its start time, in the clip's own time units.
        animations.push_back({{"name", clip.name},
                              {"duration", clip.end_time - clip.start_time},
                              {"channels", clip.channels.size()},
                              {"unplayable", std::move(unplayable)}});
    }
    entry["animation_clips"] = std::move(animations);
}

// The parsed document's shape; vertex arrays exist once the model was uploaded on GL
// (`uploaded` per model, empty without a display).
Json modelEntries(const Demo& demo, const std::vector<UploadedModel>& uploaded) {
    Json entries = Json::array();
    for (size_t i = 0; i < demo.models.size(); ++i) {
        const auto& model = demo.models[i];
        size_t primitives = 0;
        for (const auto& mesh : model->gltf.meshes)
            primitives += mesh.primitives.size();
        // The format is decided only by the name ending in ".glb"; any other name is reported as
        // gltf.
        const bool binary = model->name.ends_with(".glb");
        // "vaos" is 0 for a model that was not uploaded, as happens when there is no GL.
        entries.push_back({{"name", model->name},
                           {"format", binary ? "glb" : "gltf"},
                           {"size", model->bytes->length()},
                           {"parsed", model->parsed},
                           {"meshes", model->gltf.meshes.size()},
                           {"primitives", primitives},
                           {"vaos", i < uploaded.size() ? uploaded[i].vaos.size() : 0},
                           {"images", model->gltf.images.size()},
                           {"skins", model->gltf.skins.size()},
                           {"animations", model->gltf.animations.size()},
                           {"warnings", model->parse_warnings},
                           {"errors", model->parse_errors}});
        // The animation keys are added to the entry just pushed, through entries.back().
        addAnimationEntries(*model, entries.back());
    }
    return entries;
}

Json sceneEntries(const Demo& demo) {
    Json entries = Json::array();
    for (const auto& scene : demo.scenes) {
        // A scene without a root node, or whose root has no model, reports null.
        const Model* model = scene->root_node ? scene->root_node->model : nullptr;
        entries.push_back({{"name", scene->name},
                           {"model", model ? Json(model->name) : Json()},
                           {"camera", scene->camera != nullptr},
                           {"camera_scene", scene->camera_scene ? Json(scene->camera_scene->name) : Json()},
                           {"camera_scene_only_direction", scene->camera_scene_only_direction}});
    }
    return entries;
}

// While the production is read and its programs compile, what the player's code reports
// goes to stderr: stdout carries only the summary, which may be JSON.
void toStderr(LogLevel, std::string_view, std::string_view text) {
    writeLogLine(stderr, text);
}

// What only GL gives: compile logs and image sizes, made as the stage makes them.
struct GlFacts {
    // Declared first so that it is destroyed last, after the programs, textures and models made on
    // it.
    std::unique_ptr<HiddenGlContext> gl; // null when there is no display
    std::vector<CompiledProgram> programs;
    std::vector<UploadedTexture> textures;
    std::vector<UploadedModel> models;
};

// A hidden window gives GL when there is a display.
GlFacts buildOnGl(Demo& demo) {
    const ScopedLogSink quiet(toStderr);
    GlFacts facts;
    facts.gl = std::make_unique<HiddenGlContext>(64, 36);
    // Without a valid context, the warning is the only output, and the empty lists make the entry
    // builders leave out every GL field.
    if (!facts.gl->valid()) {
        logFormat(LogLevel::Warning, "tool", "compile logs need a display (%s)", facts.gl->error().c_str());
        facts.gl.reset();
        return facts;
    }
    // Each program is compiled with the whole shader list passed in, the same call as for the
    // stage.
    for (const auto& program : demo.shaders)
        facts.programs.push_back(compileProgram(*program, &demo.shaders));
    for (const auto& texture : demo.textures)
        facts.textures.push_back(decodeTexture(*texture));
    for (auto& model : demo.models)
        facts.models.push_back(uploadModel(*model));
    return facts;
}

// One summary feeds both outputs, so the text and the JSON never disagree.
Json summarize(const Demo& demo, const GlFacts& facts) {
    // One list per kind of object; the top level adds the end beat, bpm, beat offset and the
    // music's byte length.
    Json collections = Json::object();
    collections["audio_samples"] = sampleEntries(demo.audio_samples);
    collections["datas"] = blobEntries(demo.datas);
    collections["shaders"] = shaderEntries(demo, facts.programs);
    collections["textures"] = textureEntries(demo, facts.textures);
    collections["effects"] = effectEntries(demo);
    collections["events"] = eventEntries(demo.events);
    collections["event_groups"] = groupEntries(demo.event_groups);
    collections["fonts"] = fontEntries(demo);
    collections["font_textures"] = fontTextureEntries(demo);
    collections["models"] = modelEntries(demo, facts.models);
    collections["scenes"] = sceneEntries(demo);
    return {{"end_beat", demo.end_beat},
            {"bpm", demo.bpm},
            {"beat_offset", demo.beat_offset},
            {"music_size", demo.music->length()},
            {"collections", collections}};
}

// Strings print bare and arrays print recursively as comma-separated lists, so ["a", 3, true]
// gives [a, 3, true]; any other value prints as its JSON dump.
std::string describeValue(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        std::string text;
        for (const Json& element : value)
            text += (text.empty() ? "" : ", ") + describeValue(element);
        return "[" + text + "]";
    }
    return value.dump();
}

void printText(const Json& summary) {
    logFormat(LogLevel::Info, "tool", "end beat %g, %g bpm, beat offset %g, music %llu bytes",
              summary["end_beat"].get<double>(), summary["bpm"].get<double>(),
              summary["beat_offset"].get<double>(),
              (unsigned long long)summary["music_size"].get<uint64_t>());
    for (const auto& [key, entries] : summary["collections"].items()) {
        logFormat(LogLevel::Info, "tool", "%s: %zu", key.c_str(), entries.size());
        for (const Json& entry : entries) {
            // The name comes first, then every other field except the log, with "size" shown as a
            // byte count, for example "kick"  1024 bytes.
            std::string line = "  \"" + jsonString(entry, "name") + "\"";
            for (const auto& [field, value] : entry.items()) {
                if (field == "name" || field == "log") continue;
                if (field == "size")
                    line += "  " + value.dump() + " bytes";
                else
                    line += "  " + field + ": " + describeValue(value);
            }
            logLine(LogLevel::Info, "tool", line);
            // A log may span lines: each is indented under its entry.
            if (jsonHas(entry, "log")) {
                std::string log = describeValue(entry["log"]);
                // Each newline gets four spaces after it, and the search resumes past the five
                // characters just inserted, so "a\nb" prints as "    a\n    b".
                for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 5))
                    log.replace(at, 1, "\n    ");
                logLine(LogLevel::Info, "tool", "    " + log);
            }
        }
    }
}

} // namespace

int inspect(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {}, {"--json"});
    if (parsed.positional.size() != 1) throw UsageError{"inspect needs one PLAYABLE_OR_PACKAGE"};
    // Fonts open while the package is read, which needs SDL2_ttf (and no display).
    TTF_Init();
    std::unique_ptr<Demo> demo;
    {
        const ScopedLogSink quiet(toStderr); // what reading reports (a font that does not open) is no summary
        demo = readDemoFile(parsed.positional[0]);
    }
    GlFacts facts;
    // GL is only set up when there are shaders or textures. Models alone do not trigger it, so
    // their "vaos" stay 0 and their animations are imported without an upload.
    if (!demo->shaders.empty() || !demo->textures.empty()) facts = buildOnGl(*demo);
    // Names and texts are Latin-1 in the production; the terminal and JSON readers take UTF-8.
    const Json summary = projectFormOf(summarize(*demo, facts));
    // --json prints the whole summary indented by two spaces; otherwise printText lays it out as
    // text.
    if (parsed.flag("--json"))
        logLine(LogLevel::Info, "tool", summary.dump(2));
    else
        printText(summary);
    return 0;
}

} // namespace beatline::tool
