/*
 * Checks a production, a single file or a project folder, and turns whatever the player would show
 * or play wrongly into findings with a severity and a kind. checkInput prepares the font library
 * and a hidden GL context and hands a reading function to checkedProduction, which collects the
 * reader's own warnings and errors while reading and then runs the checks in a fixed order:
 * programs, includes, media, scenes, skins, tracks, names, activity and texts. Form or timing
 * findings are put ahead of the rest. check reports them as text or JSON and turns them into an
 * exit status; refuseErrors stops packing on errors.
 */
#include "tools/Check.h"
#include "tools/Arguments.h"
#include "tools/CheckWeb.h"
#include "tools/Commands.h"
#include "tools/MusicTempo.h"

#include "audio/DecodedSample.h"

#include "content/ContentError.h"
#include "content/Json.h"
#include "content/Latin1.h"
#include "content/Log.h"
#include "content/SideFiles.h"
#include "platform/HiddenGlContext.h"
#include "render/CompiledProgram.h"
#include "render/ImageDecoding.h"
#include "scene/PreparedScene.h"
#include "scene/Scene.h"
#include "timeline/BeatTiming.h"
#include "timeline/Evaluation.h"

#include <GL/glew.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <glm/glm.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace beatline::tool {

namespace {

// Kept as UTF-8; what comes from the production (names, texts, reports about them) is
// Latin-1 and is converted on the way in.
struct Findings {
    // Findings in the order the checks add them; report and printFindings keep that order.
    std::vector<Finding> list;

    void error(FindingKind kind, const std::string& object, const std::string& message) {
        list.push_back({FindingSeverity::Error, kind, latin1ToUtf8(object), latin1ToUtf8(message)});
    }
    void warning(FindingKind kind, const std::string& object, const std::string& message) {
        list.push_back({FindingSeverity::Warning, kind, latin1ToUtf8(object), latin1ToUtf8(message)});
    }
};

// What the player's own reading reports (a reference that names nothing, a font that
// does not open, a model's parse report) becomes a finding, so the check and the
// player never disagree about what is wrong.
struct ReadingReport {
    LogTopic topic;
    std::string text;
};

// The player goes on past each of these, but what it shows or plays lacks something: a
// reference that names nothing, media left out. A parser's note is only a warning.
void addReadingReports(const std::vector<ReadingReport>& reports, Findings& findings) {
    // ReadingReport carries only a topic and a text, so these findings name no object.
    for (const ReadingReport& report : reports) {
        switch (report.topic) {
        case LogTopic::Reference:
            findings.error(FindingKind::Reference, "", report.text);
            break;
        case LogTopic::ParserNote:
            findings.warning(FindingKind::Media, "", report.text);
            break;
        case LogTopic::General:
            findings.error(FindingKind::Media, "", report.text);
            break;
        }
    }
}

// A stage's compiler messages as findings of their severity, at the file and line they
// were traced to (the stage's own file when they name none). A warning's text goes without
// the driver's word for it: the finding says it.
void addCompileMessages(const StepResult& step, const std::string& file, Findings& findings) {
    // Strips a leading "warning" and whatever precedes its colon, once and in any case: "warning
    // C7050: x unused" becomes "x unused".
    static const std::regex warningWord(R"(^\s*warning\b[^:]*:\s*)", std::regex::icase);
    for (const CompileMessage& message : step.messages) {
        // A message naming no file is placed at the stage's file, with no line number.
        const std::string where =
            message.file.empty() ? file : message.file + ":" + std::to_string(message.line);
        if (message.severity == CompileSeverity::Error)
            findings.error(FindingKind::Compile, where, message.body);
        else
            findings.warning(
                FindingKind::Compile, where,
                std::regex_replace(message.body, warningWord, "", std::regex_constants::format_first_only));
    }
}

// Compiles every program with the program list for its includes, turns each stage's messages into
// findings, then reports a link failure or, for a linked program, each uniform definition the
// program does not use.
void checkPrograms(Demo& demo, Findings& findings, std::vector<ProgramCompile>* programs) {
    // The sink drops log lines during compiling; the compile results carry the messages instead.
    const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
    for (auto& program : demo.shaders) {
        const CompiledProgram compiled = compileProgram(*program, &demo.shaders);
        const CompileResult& result = compiled.compile_result;
        // When asked, every program's compile result is recorded, even one that fails.
        if (programs)
            programs->push_back({program->fragment_shader_filename, program->vertex_shader_filename, result});
        addCompileMessages(result.vertex, program->vertex_shader_filename, findings);
        addCompileMessages(result.fragment, program->fragment_shader_filename, findings);
        if (!result.vertex.ok || !result.fragment.ok) continue; // the compile errors say why it does not link
        if (!result.link.ok) {
            findings.error(FindingKind::Compile, program->fragment_shader_filename,
                           "does not link: " + result.link.log);
            continue;
        }
        // glGetUniformLocation gives -1 for a name that is not an active uniform, so a declared
        // uniform the compiler dropped as unused is reported too.
        for (const auto& def : program->uniform_defs)
            if (glGetUniformLocation(compiled.gl_program.get(), def->name.c_str()) == -1)
                findings.warning(FindingKind::Uniform,
                                 "program \"" + program->fragment_shader_filename + "\"",
                                 "uniform definition \"" + def->name +
                                     "\" is not a uniform the program declares and uses");
    }
}

std::string eventName(const Event& event) {
    return "event \"" + event.name + "\"";
}

const ShaderProgram* programNamed(const ShaderList& programs, const std::string& file) {
    // The first program with that fragment file is returned; later namesakes never are.
    for (const auto& program : programs)
        if (program->fragment_shader_filename == file) return program.get();
    return nullptr;
}

// Include lines that the renderer leaves in a program's text, each with its fix: the
// line names no program, or the program it names took its turn before the text that
// brought the line was put in (programs replace their include lines in collection order).
void checkIncludes(const Demo& demo, Findings& findings) {
    // Matches an include line at the start of the text or of a line, after spaces or tabs,
    // capturing the quoted name.
    static const std::regex includeLine(R"re((?:^|\n)[ \t]*#include "([^"\n]*)")re");
    for (const auto& program : demo.shaders) {
        // The text as the renderer resolves it: any include line still in it stays unresolved.
        const std::string text =
            resolveIncludes(program->fragment_shader_source, demo.shaders, program.get());
        const std::string object = "program \"" + program->fragment_shader_filename + "\"";
        std::set<std::string> reported;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), includeLine);
             it != std::sregex_iterator(); ++it) {
            const std::string file = (*it)[1];
            // Each unresolved name is reported once per program, however many times it appears.
            if (!reported.insert(file).second) continue;
            const ShaderProgram* named = programNamed(demo.shaders, file);
            // Three cases: the name matches no program, it is the program itself, or it matches a
            // program whose turn came before the line arrived.
            if (!named) {
                findings.error(FindingKind::Include, object,
                               "#include \"" + file + "\" names no program: add " + file +
                                   " to \"shaders\" as a program before this one, with its main() inside "
                                   "#ifndef SOME_NAME ... #endif and #define SOME_NAME above the include");
            } else if (named == program.get()) {
                findings.error(FindingKind::Include, object,
                               "#include \"" + file + "\" names the program itself");
            } else {
                // The program whose own text holds the line brought it in too late.
                std::string carrier;
                // The carrier is the last other program in list order whose own source holds the
                // named program's include line; when none does, the message speaks of included
                // text.
                for (const auto& other : demo.shaders)
                    if (other.get() != named && other.get() != program.get() &&
                        other->fragment_shader_source.find(includeLineFor(*named)) != std::string::npos)
                        carrier = other->fragment_shader_filename;
                findings.error(FindingKind::Include, object,
                               "#include \"" + file + "\" stays unresolved: " +
                                   (carrier.empty() ? std::string("it comes from included text that")
                                                    : "it comes from \"" + carrier + "\", whose text") +
                                   " is put in after \"" + file + "\" took its turn; move \"" + file + "\"" +
                                   (carrier.empty() ? std::string(" later") : " after \"" + carrier + "\"") +
                                   " in \"shaders\"");
            }
        }
    }
}

// How a camera looks: a zero direction, or one along its up vector, gives no view at all.
bool degenerateLook(const glm::vec3& position, const glm::vec3& direction, const glm::vec3& up,
                    bool directionMode) {
    // In direction mode the direction is the view; otherwise it is a point and the view runs from
    // the position to it.
    const glm::vec3 view = directionMode ? direction : direction - position;
    const float viewLength = glm::length(view);
    const float upLength = glm::length(up);
    // Written as !(length > eps) so a NaN length also counts as degenerate.
    if (!(viewLength > 1e-6f) || !(upLength > 1e-6f)) return true;
    // The cross product of two unit vectors has the sine of their angle as length: view (0,-1,0)
    // with up (0,1,0) gives 0, parallel, so degenerate.
    return glm::length(glm::cross(view / viewLength, up / upLength)) < 1e-4f;
}

std::string number(float value) {
    char text[32];
    // %g keeps the text short: 2.5f prints as "2.5" and 16.0f as "16".
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

// Whether the light camera, placed at `beat` as drawing places it, looks along its up vector.
bool lightLooksAlongUp(const Event& event, PreparedScene& drawn, float beat) {
    // place changes the prepared scene; the light camera is read from it afterwards, at this beat.
    drawn.place(sceneValues(event, beat));
    const Camera& light = drawn.lightCamera();
    return degenerateLook(light.position, light.direction, light.up, light.direction_mode);
}

// Judges each scene's root model and fixed camera as they stand, then each scene an event draws by
// placing its light at the beats the light tracks set.
void checkScenes(const Demo& demo, Findings& findings) {
    for (const auto& scene : demo.scenes) {
        const std::string object = "scene \"" + scene->name + "\"";
        const Model* model = scene->root_node ? scene->root_node->model : nullptr;
        // Only a parsed root model is judged; a default scene that is negative or past the last
        // scene draws nothing.
        if (model && model->parsed &&
            (model->gltf.defaultScene < 0 || size_t(model->gltf.defaultScene) >= model->gltf.scenes.size()))
            findings.error(
                FindingKind::Scene, object,
                "model \"" + model->name +
                    "\" has no default \"scene\": the player draws nothing of it (set \"scene\": 0 "
                    "in the glTF, or re-export it with a default scene)");
        if (scene->camera && degenerateLook(scene->camera->position, scene->camera->direction,
                                            scene->camera->up, scene->camera->direction_mode))
            findings.error(FindingKind::Scene, object,
                           "the camera looks along its up vector (or nowhere): the view is degenerate and "
                           "draws black; change \"direction\" or \"up\"");
    }
    for (const auto& event : demo.events) {
        if (event->type != kEffectEvent || !event->effect || !event->effect->scene) continue;
        const auto* scene = dynamic_cast<const Scene*>(event->effect->scene);
        if (!scene) continue;
        // Without the model's GL side: placing the cameras needs none.
        PreparedScene drawn(*scene, nullptr);
        // The absolute beats of every light-track control point, in a set so each is placed once
        // and in rising order; only those beats are tried, and the first degenerate one is
        // reported.
        std::set<float> beats;
        for (const char* name : {"ldX", "ldY", "ldZ", "ldD"})
            if (const Track* track = event->findTrack(name))
                for (const ControlPoint& point : track->control_points)
                    beats.insert(event->start_beat + point.beat);
        for (const float beat : beats)
            if (lightLooksAlongUp(*event, drawn, beat)) {
                findings.warning(FindingKind::Scene, eventName(*event),
                                 "at beat " + number(beat) +
                                     " the light looks straight down or up (along its up vector): no "
                                     "shadows there; give \"ldX\" or \"ldZ\" a value other than 0");
                break;
            }
    }
}

// A skinned model plays through its first skin only: later skins, and the channels that
// move only their joints, do nothing.
void checkSkins(const Demo& demo, Findings& findings) {
    for (const auto& model : demo.models) {
        const tinygltf::Model& gltf = model->gltf;
        // A model with one skin or none has nothing to report.
        if (gltf.skins.size() < 2) continue;
        // played holds the first skin's joints, the only ones that move.
        const std::set<int> played(gltf.skins[0].joints.begin(), gltf.skins[0].joints.end());
        std::string channels;
        for (size_t a = 0; a < gltf.animations.size(); ++a)
            for (size_t c = 0; c < gltf.animations[a].channels.size(); ++c) {
                const int node = gltf.animations[a].channels[c].target_node;
                // Channels on a joint of the first skin play; the rest are listed only when they
                // move a joint of a later skin, and channels on nodes in no skin are left out.
                if (played.contains(node)) continue;
                for (size_t k = 1; k < gltf.skins.size(); ++k)
                    if (std::find(gltf.skins[k].joints.begin(), gltf.skins[k].joints.end(), node) !=
                        gltf.skins[k].joints.end()) {
                        channels += (channels.empty() ? "" : ", ") + std::string("animation ") +
                                    std::to_string(a) + " channel " + std::to_string(c);
                        break;
                    }
            }
        // The warning is given for every model with two or more skins, listing the channels only
        // when some were found.
        findings.warning(
            FindingKind::Skin, "model \"" + model->name + "\"",
            "only the first of its " + std::to_string(gltf.skins.size()) +
                " skins is played; the others do not move" +
                (channels.empty() ? std::string() : ", nor do their channels (" + channels + ")"));
    }
}

// Decodes every texture, model, sound and the music the way the player would, reporting what does
// not decode.
void checkMedia(Demo& demo, Findings& findings, const MusicJudge& judgeMusic) {
    for (const auto& texture : demo.textures)
        if (!texture->image || !decodeImageBytes(texture->image->data(), size_t(texture->image->length())))
            findings.error(FindingKind::Media, "texture \"" + texture->name + "\"",
                           "the image does not decode");
    for (const auto& model : demo.models)
        if (!model->parsed)
            findings.error(FindingKind::Media, "model \"" + model->name + "\"", "the glTF does not parse");

    int frequency = 0, channels = 0;
    Uint16 format = 0;
    // A mixer already open (the editor's) decodes as well; it stays open.
    const bool openHere = Mix_QuerySpec(&frequency, &format, &channels) == 0;
    if (openHere) {
        // The dummy driver decodes like a sound card and plays nothing.
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Without a mixer the check returns here, so the music is not judged either.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024) != 0) {
            findings.warning(FindingKind::Media, "",
                             std::string("sounds not checked: no audio mixer (") + Mix_GetError() + ")");
            return;
        }
        // Samples are decoded at the spec the mixer actually has, whichever mixer it is.
        Mix_QuerySpec(&frequency, &format, &channels);
    }
    {
        // The block ends before the mixer is closed, so the decoded samples go first.
        DecodedSamples decoded;
        {
            const ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});
            decoded = DecodedSamples(demo.audio_samples, AudioFormat{frequency, channels});
        }
        for (const auto& sample : decoded.all())
            if (!sample->chunk)
                findings.error(FindingKind::Media, "audio sample \"" + sample->record.name + "\"",
                               "the sound does not decode");
    }
    if (!demo.music->empty()) {
        // A given judge replaces decoding the music here; otherwise musicVerdict decodes it now. A
        // playable music's estimated tempo is then compared with the declared bpm.
        const MusicVerdict verdict = judgeMusic ? judgeMusic(demo) : musicVerdict(*demo.music);
        if (!verdict.plays)
            findings.error(FindingKind::Media, "music", "the music does not decode");
        else if (const auto mismatch = tempoMismatch(demo.bpm, verdict.tempo))
            findings.warning(FindingKind::Tempo, "music", *mismatch);
    }
    // Only a mixer opened here is closed.
    if (openHere) Mix_CloseAudio();
}

// Tracks the renderer reads besides declared uniforms and font textures, when the effect draws a scene.
const std::set<std::string, std::less<>>& sceneTracks() {
    static const std::set<std::string, std::less<>> names = {"camera_position_x",
                                                             "camera_position_y",
                                                             "camera_position_z",
                                                             "camera_direction_x",
                                                             "camera_direction_y",
                                                             "camera_direction_z",
                                                             "camera_up_x",
                                                             "camera_up_y",
                                                             "camera_up_z",
                                                             "ldD",
                                                             "ldX",
                                                             "ldY",
                                                             "ldZ",
                                                             "animation_index",
                                                             "animation_position",
                                                             "animation_start",
                                                             "animation_end",
                                                             "animation_divider"};
    return names;
}

// True when the track names a uniform definition of the effect's own program, one of its font
// textures, or, for an effect that draws a scene, a scene track; its input effects do not count.
bool drivesSomething(const Event& event, std::string_view track) {
    if (event.type != kEffectEvent || !event.effect) return false;
    const Effect& effect = *event.effect;
    if (effect.program)
        for (const auto& def : effect.program->uniform_defs)
            if (def->name == track) return true;
    for (const FontTexture* text : effect.font_textures)
        if (text && text->name == track) return true;
    return effect.scene && sceneTracks().contains(track);
}

// The input effect, at any depth, whose program declares `uniform`.
const Effect* inputDeclaring(const Event& event, std::string_view uniform) {
    if (event.type != kEffectEvent || !event.effect) return nullptr;
    // A depth-first walk from the event effect's inputs; seen starts with the event's own effect,
    // so that effect is never returned and a cycle or shared input is visited once.
    std::vector<const Effect*> pending(event.effect->effects.begin(), event.effect->effects.end());
    std::set<const Effect*> seen = {event.effect};
    while (!pending.empty()) {
        const Effect* input = pending.back();
        pending.pop_back();
        if (!input || !seen.insert(input).second) continue;
        if (input->program)
            for (const auto& def : input->program->uniform_defs)
                if (def->name == uniform) return input;
        pending.insert(pending.end(), input->effects.begin(), input->effects.end());
    }
    return nullptr;
}

// An event that draws `effect` itself, where its tracks reach its program.
std::string eventShowing(const Demo& demo, const Effect& effect) {
    for (const auto& event : demo.events)
        if (event->type == kEffectEvent && event->effect == &effect) return "event \"" + event->name + "\"";
    return "an event of effect \"" + effect.name + "\" (add one)";
}

// GLSL text with its comments blanked out.
std::string withoutComments(const std::string& glsl) {
    std::string text = glsl;
    // Blanks comments with spaces so every other character keeps its position: a line comment
    // stops before its newline, and an unclosed block comment blanks to the end of the text.
    for (size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != '/' || (text[at + 1] != '/' && text[at + 1] != '*')) continue;
        const bool line = text[at + 1] == '/';
        size_t end = line ? text.find('\n', at) : text.find("*/", at + 2);
        end = end == std::string::npos ? text.size() : end + (line ? 0 : 2);
        std::fill(text.begin() + ptrdiff_t(at), text.begin() + ptrdiff_t(end), ' ');
        // at is left on the comment's last blanked character, so the loop goes on right after it.
        at = end - 1;
    }
    return text;
}

// The uniforms a GLSL text declares outside blocks ("uniform float a, b[2];"), by name,
// each with its type.
std::map<std::string, std::string> declaredUniforms(const std::string& glsl) {
    // A declaration runs from "uniform", an optional precision and a type to the next semicolon
    // without crossing a brace, so blocks ("uniform Block {") do not match. "uniform float a,
    // b[2];" gives type float and names "a, b[2]", whose declarators yield a and b.
    static const std::regex declaration(
        R"(\buniform\s+(?:(?:lowp|mediump|highp)\s+)?([A-Za-z_]\w*)\s+([A-Za-z_][^;{}]*);)");
    static const std::regex declarator(R"((?:^|,)\s*([A-Za-z_]\w*))");
    const std::string text = withoutComments(glsl);
    std::map<std::string, std::string> uniforms;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator();
         ++it) {
        const std::string type = (*it)[1];
        const std::string names = (*it)[2];
        for (auto name = std::sregex_iterator(names.begin(), names.end(), declarator);
             name != std::sregex_iterator(); ++name)
            uniforms.emplace((*name)[1], type);
    }
    return uniforms;
}

// Why a track that reaches no uniform definition, text texture or scene value drives
// nothing, and what to do: a uniform the program declares needs a "uniform_defs" entry.
std::string undrivenReason(const Event& event, const std::string& track, const ShaderList& programs) {
    const ShaderProgram* program =
        event.type == kEffectEvent && event.effect ? event.effect->program : nullptr;
    if (program) {
        // merge keeps keys already present, so on a clash the fragment side's type wins.
        auto declared = declaredUniforms(resolveIncludes(program->fragment_shader_source, programs, program));
        declared.merge(declaredUniforms(program->vertex_shader_source));
        const auto found = declared.find(track);
        const std::string named = "program \"" + program->fragment_shader_filename + "\"";
        // Only a float uniform can take a track, so only then is a uniform_defs entry suggested.
        if (found != declared.end() && found->second == "float")
            return named + " declares \"uniform float " + track +
                   "\" but its \"uniform_defs\" has no entry for it; add {\"name\": \"" + track +
                   "\", \"default_val\": 0.0, \"min_val\": 0.0, \"max_val\": 1.0} to its \"uniform_defs\"";
        if (found != declared.end())
            return named + " declares \"" + track + "\" as a " + found->second +
                   "; tracks drive float uniforms only";
    }
    return "no declared uniform, font texture, camera, light or animation bears that name";
}

// Warns about every event track that reaches nothing, giving the most specific reason found: a
// group member's track, an input effect's uniform, or a declaration without a uniform_defs entry.
void checkTracks(const Demo& demo, Findings& findings) {
    for (const auto& event : demo.events) {
        for (const auto& [name, track] : event->tracks) {
            bool drives = drivesSomething(*event, name);
            // A group event addresses its members' tracks as "<member>.<track>".
            if (event->type == kGroupEvent && event->group) {
                // Split at the first dot: "intro.fade" asks every member named "intro" whether
                // "fade" drives something.
                const size_t dot = name.find('.');
                if (dot != std::string::npos)
                    for (const Event* member : event->group->events)
                        if (member && member->name == name.substr(0, dot) &&
                            drivesSomething(*member, std::string_view(name).substr(dot + 1)))
                            drives = true;
            }
            if (drives) continue;
            // An input effect declaring the uniform gets its own advice, ahead of the general
            // reason.
            if (const Effect* input = inputDeclaring(*event, name)) {
                findings.warning(
                    FindingKind::Track, eventName(*event),
                    "track \"" + name + "\" drives nothing here: effect \"" + event->effect->name +
                        "\"'s program lacks it; its input effect \"" + input->name +
                        "\" declares it, but an input draws with its uniforms' \"default_val\"; "
                        "drive \"" +
                        name + "\" on " + eventShowing(demo, *input) + ", or set its \"default_val\"");
                continue;
            }
            findings.warning(FindingKind::Track, eventName(*event),
                             "track \"" + name +
                                 "\" drives nothing: " + undrivenReason(*event, name, demo.shaders));
        }
    }
}

template <class List, class Name>
void checkShadowing(const List& list, const char* collection, Name name, Findings& findings) {
    // The first object of a name is left alone; every later one sharing it is warned about.
    std::set<std::string> seen;
    for (const auto& object : list)
        if (!seen.insert(name(*object)).second)
            findings.warning(FindingKind::Shadow, std::string(collection) + " \"" + name(*object) + "\"",
                             "shares its name with an earlier one, which references by name no longer reach");
}

void checkNames(const Demo& demo, Findings& findings) {
    const auto byName = [](const auto& object) { return object.name; };
    checkShadowing(
        demo.shaders, "program", [](const ShaderProgram& p) { return p.fragment_shader_filename; }, findings);
    checkShadowing(demo.effects, "effect", byName, findings);
    checkShadowing(demo.textures, "texture", byName, findings);
    checkShadowing(demo.audio_samples, "audio sample", byName, findings);
    checkShadowing(demo.event_groups, "event group", byName, findings);
    checkShadowing(demo.fonts, "font", byName, findings);
    checkShadowing(demo.font_textures, "font texture", byName, findings);
    checkShadowing(demo.models, "model", byName, findings);
    checkShadowing(demo.scenes, "scene", byName, findings);
    // Events are named only by groups and group tracks: only those sharing a name matter.
    std::set<std::string> members;
    // Events whose names no group member bears are never warned about, whatever their name.
    for (const auto& group : demo.event_groups)
        for (const Event* member : group->events)
            if (member) members.insert(member->name);
    std::set<std::string> seen;
    for (const auto& event : demo.events)
        if (members.contains(event->name) && !seen.insert(event->name).second)
            findings.warning(FindingKind::Shadow, eventName(*event),
                             "shares its name with an earlier event a group names");
}

// Warns about events that can never become active, leaving group members out.
void checkActivity(const Demo& demo, Findings& findings) {
    std::set<const Event*> members;
    for (const auto& group : demo.event_groups)
        for (const Event* member : group->events)
            members.insert(member);
    for (const auto& event : demo.events) {
        if (members.contains(event.get())) continue; // replayed at other beats
        // Written as !(start < end) so equal beats, a reversed range or a NaN all count as empty.
        if (!(event->start_beat < event->end_beat))
            findings.warning(FindingKind::Inactive, eventName(*event),
                             "its beat range is empty: it never becomes active");
        else if (event->start_beat > demo.end_beat && demo.end_beat < 10000.0f)
            findings.warning(FindingKind::Inactive, eventName(*event),
                             "starts after the production's end beat");
    }
}

// Asks each text track's font whether it has a glyph for every character of every control point.
void checkTexts(const Demo& demo, Findings& findings) {
    for (const auto& event : demo.events) {
        if (event->type != kEffectEvent || !event->effect) continue;
        for (const FontTexture* text : event->effect->font_textures) {
            // Texts without a font handle are skipped: there is no font to ask.
            if (!text || !text->font || !text->font->handle) continue;
            const Track* track = event->findTrack(text->name);
            if (!track) continue;
            for (const ControlPoint& point : track->control_points)
                for (const char c : point.text) {
                    // Each byte is taken as a Latin-1 code point: byte 0xE9 is asked of the font
                    // as U+00E9; bytes below 0x20 are skipped.
                    const auto character = Uint16(uint8_t(c));
                    if (character < 0x20 || TTF_GlyphIsProvided(text->font->handle.get(), character))
                        continue;
                    char code[8];
                    std::snprintf(code, sizeof(code), "U+%04X", unsigned(character));
                    findings.warning(FindingKind::Text, eventName(*event),
                                     "text \"" + point.text + "\" of track \"" + text->name + "\" holds " +
                                         code + ", which font \"" + text->font->name + "\" cannot show");
                    // Only the first missing glyph of a control point is reported; the next point
                    // is still checked.
                    break;
                }
        }
    }
}

// A playable's tempo, offset and end beat, which a project folder's form check covers.
void checkTiming(const Demo& demo, Findings& findings) {
    // Each fault's key, prefixed with a slash, becomes the finding's pointer.
    for (const TimingFault& fault : timingFaults(demo.bpm, demo.beat_offset, demo.end_beat))
        findings.list.push_back(
            {FindingSeverity::Error, FindingKind::Timing, "", fault.message, std::string("/") + fault.key});
}

size_t errorCount(const std::vector<Finding>& findings) {
    return size_t(
        std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.error(); }));
}

// One line each: "error: OBJECT: MESSAGE [KIND]".
void printFindings(const std::vector<Finding>& findings) {
    for (const Finding& finding : findings) {
        // An empty object adds nothing, so such lines read "warning: MESSAGE [KIND]".
        const std::string object = finding.object.empty() ? "" : finding.object + ": ";
        logLine(LogLevel::Info, "tool",
                (finding.error() ? "error: " : "warning: ") + object + finding.message + " [" +
                    nameOf(finding.kind) + "]");
    }
}

// Reports findings as one JSON document or as text lines followed by a count.
void report(const std::vector<Finding>& findings, bool json) {
    const size_t errors = errorCount(findings);
    const size_t warnings = findings.size() - errors;
    // The JSON form counts errors and warnings and lists the findings with their pointers; dump
    // indents by 2, keeps non-ASCII text as is and replaces invalid UTF-8 instead of throwing.
    if (json) {
        Json list = Json::array();
        for (const Finding& finding : findings)
            list.push_back({{"severity", finding.error() ? "error" : "warning"},
                            {"kind", nameOf(finding.kind)},
                            {"object", finding.object},
                            {"pointer", finding.pointer},
                            {"message", finding.message}});
        const Json summary = {{"errors", errors}, {"warnings", warnings}, {"findings", std::move(list)}};
        logLine(LogLevel::Info, "tool", summary.dump(2, ' ', false, Json::error_handler_t::replace));
        return;
    }
    printFindings(findings);
    logFormat(LogLevel::Info, "tool", "%zu errors, %zu warnings", errors, warnings);
}

} // namespace

const char* nameOf(FindingKind kind) {
    switch (kind) {
    case FindingKind::Form:
        return "form";
    case FindingKind::Read:
        return "read";
    case FindingKind::Timing:
        return "timing";
    case FindingKind::Compile:
        return "compile";
    case FindingKind::Include:
        return "include";
    case FindingKind::Reference:
        return "reference";
    case FindingKind::Media:
        return "media";
    case FindingKind::Track:
        return "track";
    case FindingKind::Uniform:
        return "uniform";
    case FindingKind::Shadow:
        return "shadow";
    case FindingKind::Inactive:
        return "inactive";
    case FindingKind::Text:
        return "text";
    case FindingKind::Scene:
        return "scene";
    case FindingKind::Skin:
        return "skin";
    case FindingKind::Tempo:
        return "tempo";
    case FindingKind::Web:
        return "web";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

std::vector<Finding> formFindings(const Json& document) {
    std::vector<Finding> list;
    for (const ProjectMessage& message : validateProject(document))
        list.push_back(
            {message.severity == MessageSeverity::Error ? FindingSeverity::Error : FindingSeverity::Warning,
             FindingKind::Form,
             SideFiles::kProjectDocument + (message.pointer.empty() ? "" : " " + message.pointer),
             message.text, message.pointer});
    return list;
}

MusicVerdict musicVerdict(const ByteBuffer& music) {
    // Music larger than an int can count is not loaded and judged as not playing; the loader frees
    // the memory stream it is given.
    Mix_Music* played = music.length() <= uint64_t(INT_MAX)
                            ? Mix_LoadMUS_RW(SDL_RWFromConstMem(music.data(), int(music.length())), 1)
                            : nullptr;
    if (!played) return {};
    Mix_FreeMusic(played);
    // Loading only tests that it plays: the music is freed at once and the tempo is estimated from
    // the bytes.
    return {true, tempoOfMusic(music).estimate};
}

std::shared_ptr<const MusicVerdict> musicVerdictOf(const Json& document, const Demo& demo,
                                                   const SideFiles& files) {
    // When the document has a "music" entry, the demo's music is judged directly, without
    // remembering.
    if (jsonHas(document, "music")) return std::make_shared<const MusicVerdict>(musicVerdict(*demo.music));
    // Judged on the bytes read now, not on the demo's: the file may have changed since the
    // demo read it, and the verdict is kept by the file's stamp as it is now.
    return files.remembered<MusicVerdict>(
        Demo::kMusicFile,
        [&] { return musicVerdict(*takeSharedBlob(document, "music", Demo::kMusicFile, files)); },
        [](const MusicVerdict&) { return true; });
}

CheckedProduction checkedProduction(const std::function<std::unique_ptr<Demo>()>& read, bool compile,
                                    const std::string& noCompileReason, std::vector<ProgramCompile>* programs,
                                    const MusicJudge& judgeMusic) {
    Findings findings;
    std::vector<ReadingReport> reports;
    std::unique_ptr<Demo> demo;
    {
        // Only warnings and errors logged while reading are collected; the sink ends with this
        // block, before any check runs.
        const ScopedLogSink collect([&](const LogEntry& entry) {
            if (entry.level == LogLevel::Warning || entry.level == LogLevel::Error)
                reports.push_back({entry.topic, std::string(entry.text)});
        });
        // Only a ContentError becomes a read finding; any other exception leaves this function.
        try {
            demo = read();
        } catch (const ContentError& error) {
            // Reading messages about the project document are UTF-8 already.
            findings.list.push_back({FindingSeverity::Error, FindingKind::Read, "", error.what()});
        }
    }
    addReadingReports(reports, findings);
    // Without a demo, only the read findings and reading reports are returned.
    if (demo) {
        // When programs are not compiled, one warning gives the reason instead.
        if (compile)
            checkPrograms(*demo, findings, programs);
        else
            findings.warning(FindingKind::Compile, "", "programs not compiled: " + noCompileReason);
        checkIncludes(*demo, findings);
        // Checks run in this order, so findings come grouped by check.
        checkMedia(*demo, findings, judgeMusic);
        checkScenes(*demo, findings);
        checkSkins(*demo, findings);
        checkTracks(*demo, findings);
        checkNames(*demo, findings);
        checkActivity(*demo, findings);
        checkTexts(*demo, findings);
    }
    // The demo comes back with the findings so callers can go on with it, as check does for
    // browser findings.
    return {std::move(findings.list), std::move(demo)};
}

std::vector<Finding> findingsOf(const std::function<std::unique_ptr<Demo>()>& read, bool compile,
                                const std::string& noCompileReason, std::vector<ProgramCompile>* programs,
                                const MusicJudge& judgeMusic) {
    return checkedProduction(read, compile, noCompileReason, programs, judgeMusic).findings;
}

CheckedProduction checkInput(const std::string& input, const SideFiles* files) {
    TTF_Init();
    // Mesa answers a shader it has compiled before from its disk cache without an info log,
    // so a compiler warning would show on the first check only.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    HiddenGlContext gl(64, 36);
    const bool folder = std::filesystem::is_directory(input);
    std::optional<SideFiles> ownFiles;
    // A folder checked without side files given reads through its own, held in ownFiles.
    if (folder && !files) files = &ownFiles.emplace(input);
    // A project folder's document is checked against the project form before it is read.
    std::vector<Finding> form;
    // For a folder, form findings are taken from the document before the demo is built from it; if
    // reading the document fails, there are none.
    const auto read = [&]() -> std::unique_ptr<Demo> {
        if (!folder) return readDemoFile(input);
        const Json document = readProjectDocument(input);
        form = formFindings(document);
        return std::make_unique<Demo>(document, *files, LoadingProgress());
    };
    // Programs are compiled only when the hidden context is valid; otherwise its error becomes the
    // reason given.
    CheckedProduction checked = checkedProduction(read, gl.valid(), gl.error());
    // A single file has no form check, so its timing is checked here and takes form's place.
    if (checked.demo && !folder) {
        Findings timing;
        checkTiming(*checked.demo, timing);
        form = std::move(timing.list);
    }
    // Form or timing findings come first, before everything the reading and checks found.
    checked.findings.insert(checked.findings.begin(), form.begin(), form.end());
    return checked;
}

// Findings are printed whether or not packing goes on; with force the error count is returned
// instead of thrown.
size_t refuseErrors(const std::vector<Finding>& findings, bool force) {
    printFindings(findings);
    const size_t errors = errorCount(findings);
    // Without force any error stops packing, with the count and a pointer to --force in the
    // message.
    if (errors > 0 && !force)
        throw ContentError("Not packed: check finds " + std::to_string(errors) +
                           (errors == 1 ? " error" : " errors") +
                           " (above); fix them, or pack --force to pack it as the player reads it");
    return errors;
}

int check(const std::vector<std::string>& args) {
    // --json and --web are the only flags; exactly one input is taken.
    const Arguments parsed = parseArguments(args, {}, {"--json", "--web"});
    if (parsed.positional.size() != 1) throw UsageError{"check needs one INPUT"};
    CheckedProduction checked = checkInput(parsed.positional[0], nullptr);
    // Browser findings are added only for a demo that was read, after the others.
    if (checked.demo && parsed.flag("--web")) {
        const std::vector<Finding> browser = browserFindings(*checked.demo);
        checked.findings.insert(checked.findings.end(), browser.begin(), browser.end());
    }
    report(checked.findings, parsed.flag("--json"));
    // Exit status: 1 with any error, 2 with warnings only, 0 with no findings.
    if (errorCount(checked.findings) > 0) return 1;
    return checked.findings.empty() ? 0 : 2;
}

} // namespace beatline::tool
