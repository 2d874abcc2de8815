/*
 * Holds the whole project form as static tables: one ObjectShape per kind of object, each listing
 * the keys looked up there with the value kind, the nested shape, the default and fallback as JSON
 * text, a description, enum names, the event types that read it and, for the timing keys, whether
 * the key is required and its numeric bounds. The shapes link through KeySpec::shape into a tree
 * rooted at kProject, which projectShape returns, while allShapes gives the same shapes as a flat
 * list. Each shape is defined after the shapes it points to, so every pointer names an object that
 * is already declared.
 */
#include "production/ProjectKeys.h"

#include "timeline/Event.h"
#include "timeline/Track.h"

namespace beatline {

namespace {

// Maps an event type number to its bit in KeySpec::eventTypes: type N gives 1 << N, so type 3
// gives 8. The shift is defined only for types 0 to 31, which is also all that a 32-bit mask can
// hold.
constexpr uint32_t typeBit(int32_t type) {
    return 1u << uint32_t(type);
}
// The union of the effect and group bits, so a key tagged with it counts as read for either type,
// as start_beat and end_beat are. With types 1 and 3, as the event descriptions number them, the
// mask is 2 | 8 = 10.
constexpr uint32_t kEffectOrGroup = typeBit(kEffectEvent) | typeBit(kGroupEvent);

// A leaf shape whose keys point nowhere further. "text" has no default because "value" is read
// only while "text" is absent.
const ObjectShape kControlPoint{
    "control_point",
    "One point of a track: a value (or, on a text track, a text) from its beat on.",
    {
        {"beat", ValueKind::Number, nullptr, "0.0", nullptr,
         "Where the point sits, in beats counted from the event's start beat."},
        {"value", ValueKind::Number, nullptr, "0.0", nullptr,
         "The track's value at this beat; not read when \"text\" is present."},
        {"text", ValueKind::String, nullptr, nullptr, nullptr,
         "On a text track: the text shown from this beat on (Latin-1 characters only); <BEAT>, <CP> and "
         "<ACP> show the current beat, the point's beat and its absolute beat (<IBEAT>, <ICP>, <IACP> as "
         "integers)."},
    }};

// The shape of each member of an event's "control_points" map. "mode" lists its known values, and
// its fallback "0 (Last value)" is what a mode of another kind reads as. The points are taken in
// the order given, so an unsorted list stays unsorted.
const ObjectShape kTrack{
    "track",
    "A track drives the uniform, text texture, camera, light or animation value of its name.",
    {
        {"mode",
         ValueKind::Integer,
         nullptr,
         "0",
         "0 (Last value)",
         "How values between points are found: 0 Last value (steps), 1 Linear, 2 Smooth.",
         {{kModeLastValue, "Last value"}, {kModeLinear, "Linear"}, {kModeSmooth, "Smooth"}}},
        {"repeat", ValueKind::Boolean, nullptr, "false", nullptr,
         "After the last point, start again from the first (the points' beats repeat)."},
        {"control_points", ValueKind::Objects, &kControlPoint, "[]", "no points",
         "The points in ascending beat order; nothing sorts them."},
    }};

// A key with a nonzero eventTypes mask is read only for those types: "beat" counts on a sample
// event, and "start_beat" and "end_beat" count on effect and group events. The keys type, name,
// visible and control_points carry 0 and apply to every type. Here "control_points" is an
// ObjectMap of tracks keyed by name, but inside a track the same key is an array of points, so a
// key's kind depends on the shape that holds it. A type of another kind reads as 0, which is in no
// values list.
const ObjectShape kEvent{
    "event",
    "One entry of the timeline: a beat range and what happens in it.",
    {
        {"type",
         ValueKind::Integer,
         nullptr,
         "1",
         "0, a type that does nothing",
         "1 effect (draws its effect), 2 sample (starts its sound sample), 3 group (replays its group's "
         "members, shifted to this event's start).",
         {{kEffectEvent, "effect"}, {kSampleEvent, "sample"}, {kGroupEvent, "group"}}},
        {"name", ValueKind::String, nullptr, "\"\"", nullptr,
         "The event's name; groups and group tracks name their members by it."},
        {"visible", ValueKind::Visible, nullptr, "true", "hidden",
         "false or \"false\" hides the event: the timeline skips it (a group still replays it)."},
        {"effect",
         ValueKind::String,
         nullptr,
         "\"\"",
         nullptr,
         "Type 1: the name of the effect it draws.",
         {},
         typeBit(kEffectEvent)},
        {"audio_sample",
         ValueKind::String,
         nullptr,
         "\"\"",
         nullptr,
         "Type 2: the name of the sound sample it starts.",
         {},
         typeBit(kSampleEvent)},
        {"group",
         ValueKind::String,
         nullptr,
         "\"\"",
         nullptr,
         "Type 3: the name of the event group it replays.",
         {},
         typeBit(kGroupEvent)},
        {"beat",
         ValueKind::Number,
         nullptr,
         "0.0",
         nullptr,
         "Type 2: the beat the sample starts at (the event ends one beat later).",
         {},
         typeBit(kSampleEvent)},
        {"start_beat",
         ValueKind::Number,
         nullptr,
         "0.0",
         nullptr,
         "Types 1 and 3: the first beat of the event, absolute.",
         {},
         kEffectOrGroup},
        {"end_beat",
         ValueKind::Number,
         nullptr,
         "0.0",
         nullptr,
         "Types 1 and 3: the beat the event ends at (excluded), absolute.",
         {},
         kEffectOrGroup},
        {"control_points", ValueKind::ObjectMap, &kTrack, "{}", "no tracks",
         "The event's tracks by name; on a group event \"member.track\" drives a member's track."},
    }};

// Defined before kShader, which points to it for "uniform_defs". min_val and max_val only bound
// what an editor offers, and nothing in this table keeps default_val between them.
const ObjectShape kUniformDef{
    "uniform_def",
    "A float uniform of the program that tracks may drive.",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr,
         "The uniform's name in the shader; a track of this name drives it."},
        {"min_val", ValueKind::Number, nullptr, "0.0", nullptr, "The smallest value an editor offers."},
        {"max_val", ValueKind::Number, nullptr, "0.0", nullptr, "The largest value an editor offers."},
        {"default_val", ValueKind::Number, nullptr, "0.0", nullptr,
         "The value while no track of the event drives it."},
    }};

// The two source keys have no default, like every key here that carries text in place of a file.
// The fragment shader file also serves as the program's name, which is why kEffect's "program"
// holds a file name.
const ObjectShape kShader{
    "shader",
    "A program: a vertex and a fragment shader (GLSL 3.30). Other objects name it by its fragment shader "
    "file.",
    {
        {"vertex_shader_filename", ValueKind::String, nullptr, "\"\"", nullptr,
         "The vertex shader's file, relative to the project folder (\"resources/shaders/quad.vert\")."},
        {"fragment_shader_filename", ValueKind::String, nullptr, "\"\"", nullptr,
         "The fragment shader's file; also the program's name for effects and for \"#include\"."},
        {"vertex_shader_source", ValueKind::String, nullptr, nullptr, nullptr,
         "The vertex shader's text, in place of its file."},
        {"fragment_shader_source", ValueKind::String, nullptr, nullptr, nullptr,
         "The fragment shader's text, in place of its file."},
        {"uniform_defs", ValueKind::Objects, &kUniformDef, "[]", "no definitions",
         "The float uniforms that tracks may drive."},
    }};

// A worked binding order: with feedback on, two images, one text texture, one input effect and
// screen_texture on, the inputs take unit 0 (feedback), units 1 and 2 (images), unit 3 (text),
// unit 4 (input effect) and unit 5 (screen). They are read through the samplers tex, tex1, ...,
// tex5. With feedback off, every later input moves down one unit.
const ObjectShape kEffect{
    "effect",
    "What an effect event draws: a program over the screen (or a scene), with its inputs.",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr, "The effect's name, as events name it."},
        {"program", ValueKind::String, nullptr, "\"\"", nullptr,
         "The fragment shader file of the program that draws it."},
        {"textures", ValueKind::Names, nullptr, "[]", "no textures",
         "Names of images. Inputs take texture units in this order: the feedback texture, the images, "
         "the text textures, the input effects, the screen texture; samplers \"tex\", \"tex1\", ... "
         "are set to units 0, 1, ..."},
        {"effects", ValueKind::Names, nullptr, "[]", "no input effects",
         "Names of effects drawn first, each into a texture, bound after the text textures."},
        {"font_textures", ValueKind::Names, nullptr, "[]", "no text textures",
         "Names of text textures, bound after the images."},
        {"scene", ValueKind::String, nullptr, nullptr, nullptr,
         "The name of a scene drawn with the program (3D); absent for a 2D effect."},
        {"feedback", ValueKind::Boolean, nullptr, "false", nullptr,
         "The effect's previous frame is bound first, on unit 0."},
        {"screen_texture", ValueKind::Boolean, nullptr, "false", nullptr,
         "What is on screen so far is bound after every other input."},
    }};

// Named by its file path, so "name" is both where the image comes from and how effects list it.
// "image_buffer" has no default, like every Base64 key in these tables.
const ObjectShape kTexture{
    "texture",
    "An image (PNG, JPEG, ...).",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr,
         "The image's file, relative to the project folder; also its name for effects."},
        {"image_buffer", ValueKind::String, nullptr, nullptr, nullptr,
         "The image's bytes as Base64, in place of its file."},
    }};

// Follows the same pattern as kTexture: the file path is the name that sample events use, and
// "audio_buffer" can carry the bytes instead.
const ObjectShape kAudioSample{
    "audio_sample",
    "A sound sample that sample events start (WAV, Ogg Vorbis, FLAC, MP3).",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr,
         "The sound's file, relative to the project folder; also its name for events."},
        {"audio_buffer", ValueKind::String, nullptr, nullptr, nullptr,
         "The sound's bytes as Base64, in place of its file."},
    }};

// "events" is Names, not Objects, so the member events stay in the top-level "events" array and
// are only referred to here by name. A group event's start beat shifts them when it replays them.
const ObjectShape kEventGroup{
    "event_group",
    "Events replayed together by group events, their beats shifted by the group event's start.",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr, "The group's name, as group events name it."},
        {"events", ValueKind::Names, nullptr, "[]", "no members", "Names of the member events."},
    }};

// "ptsize" is an Integer with no fallback text, so a value such as 12.5 is of another kind and
// reads as the Integer kind's own fallback.
const ObjectShape kFont{
    "font",
    "A TrueType or OpenType font at one size.",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr, "The font's name, as text textures name it."},
        {"filename", ValueKind::String, nullptr, "\"\"", nullptr,
         "The font file, relative to the project folder."},
        {"ptsize", ValueKind::Integer, nullptr, "0", nullptr, "The size in points."},
        {"font_buffer", ValueKind::String, nullptr, nullptr, nullptr,
         "The font's bytes as Base64, in place of its file."},
    }};

// "name" ties the texture to the text track of the same name on an event, and "font" ties it to a
// font entry by name. For example, at chars_per_beat 4, a point at beat 8 has typed 6 characters
// by beat 9.5, since 1.5 beats × 4 = 6.
const ObjectShape kFontTexture{
    "font_texture",
    "A texture that shows the text of the track of its name, in a font.",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr,
         "The texture's name; a track of this name on the event sets its text."},
        {"width", ValueKind::Integer, nullptr, "0", nullptr, "Width in pixels."},
        {"height", ValueKind::Integer, nullptr, "0", nullptr, "Height in pixels."},
        {"font", ValueKind::String, nullptr, "\"\"", nullptr, "The name of the font it draws with."},
        {"center", ValueKind::Boolean, nullptr, "false", nullptr, "Centre each line; else align left."},
        {"chars_per_beat", ValueKind::Integer, nullptr, "-1", nullptr,
         "Type the text in at this many characters per beat from the point's beat; -1 shows it at once."},
    }};

// Only name and data_buffer are listed, because the player uses these bytes for nothing else.
const ObjectShape kData{
    "data",
    "Bytes kept for the production and not otherwise used by the player.",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr, "The file, relative to the project folder."},
        {"data_buffer", ValueKind::String, nullptr, nullptr, nullptr,
         "The bytes as Base64, in place of the file."},
    }};

// Unlike the other file-backed shapes, this one is keyed by "filename" rather than "name", and a
// scene reaches it through kNode's "model".
const ObjectShape kModel{"model",
                         "A glTF 2.0 model: a .glb, or a .gltf with the files it names beside it.",
                         {
                             {"filename", ValueKind::String, nullptr, "\"\"", nullptr,
                              "The model's file, relative to the project folder; also its name for scenes."},
                             {"buffer", ValueKind::String, nullptr, nullptr, nullptr,
                              "The model's bytes (binary glTF) as Base64, in place of its file."},
                         }};

// Every key defaults to zero. "direction_mode" decides whether "direction" is a point looked at or
// a direction: with position [0, 0, 0] and direction [0, 0, -1], the camera looks down -Z either
// way.
const ObjectShape kCamera{
    "camera",
    "A camera: where it stands, what it looks at and its lens.",
    {
        {"position", ValueKind::Vec3, nullptr, "[0.0, 0.0, 0.0]", nullptr, "Where the camera stands."},
        {"direction", ValueKind::Vec3, nullptr, "[0.0, 0.0, 0.0]", nullptr,
         "The point looked at; with \"direction_mode\" the viewing direction."},
        {"up", ValueKind::Vec3, nullptr, "[0.0, 0.0, 0.0]", nullptr,
         "Which way is up; it must not lie along the viewing direction."},
        {"aspect", ValueKind::Number, nullptr, "0.0", nullptr, "Width / height."},
        {"fov", ValueKind::Number, nullptr, "0.0", nullptr, "Vertical field of view in degrees."},
        {"znear", ValueKind::Number, nullptr, "0.0", nullptr, "Near clipping distance."},
        {"zfar", ValueKind::Number, nullptr, "0.0", nullptr, "Far clipping distance."},
        {"direction_mode", ValueKind::Boolean, nullptr, "false", nullptr,
         "\"direction\" is a viewing direction rather than a point looked at."},
    }};

// "model" has no default, and a node without it draws nothing, as kScene's fallback for
// "root_node" states.
const ObjectShape kNode{
    "node",
    "The scene's root: the model it draws.",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr, "The node's name."},
        {"model", ValueKind::String, nullptr, nullptr, nullptr, "The \"filename\" of the model it draws."},
    }};

// "camera" and "root_node" are single objects that have null defaults and a fallback text instead:
// a camera value of another kind reads as a camera with every value 0. When "camera_scene" names
// another scene, that scene's camera is used, and with camera_scene_only_direction set only its
// viewing direction is taken.
const ObjectShape kScene{
    "scene",
    "A 3D scene: a model and a camera; effects draw it with their program.",
    {
        {"name", ValueKind::String, nullptr, "\"\"", nullptr, "The scene's name, as effects name it."},
        {"camera", ValueKind::Object, &kCamera, nullptr, "a camera with every value 0",
         "The scene's camera."},
        {"root_node", ValueKind::Object, &kNode, nullptr, "a node with no model", "What the scene draws."},
        {"camera_scene", ValueKind::String, nullptr, nullptr, nullptr,
         "The name of another scene whose camera this one uses."},
        {"camera_scene_only_direction", ValueKind::Boolean, nullptr, "false", nullptr,
         "Borrow only the viewing direction of that scene's camera."},
    }};

// Used only by the editor, since it sits under kEditor, which the player ignores.
const ObjectShape kMarker{
    "marker",
    "A named beat on the editor's ruler.",
    {
        {"beat", ValueKind::Number, nullptr, "0.0", nullptr, "The beat it marks."},
        {"name", ValueKind::String, nullptr, "\"\"", nullptr, "What it is called (\"drop\", \"chorus\")."},
    }};

// Defined after kMarker so that its "markers" key can point to it.
const ObjectShape kEditor{
    "editor",
    "What the timeline editor keeps with the project; the player ignores it.",
    {
        {"markers", ValueKind::Objects, &kMarker, "[]", "no markers", "Named beats shown on the ruler."},
    }};

// After the description, the keys are initialized by position, so the trailing values fill values,
// eventTypes, required, exclusiveMinimum, minimum and exclusiveMaximum in that order. end_beat and
// bpm have no default and do have a required text, so leaving either out is an error. end_beat
// gets minimum 0.0, and bpm gets exclusiveMinimum 0.0, so 120 passes and 0 fails. beat_offset
// defaults to 0.0 and must lie strictly between -10000.0 and 10000.0. Moving an initializer by one
// slot changes which bound it sets.
const ObjectShape kProject{
    "project",
    "A Beatline project: project.json with its side files under resources/.",
    {
        {"$schema", ValueKind::String, nullptr, nullptr, nullptr,
         "Where editors find this schema; the player ignores it."},
        {"editor", ValueKind::Object, &kEditor, nullptr, "nothing",
         "What the timeline editor keeps with the project (its markers); the player ignores it."},
        {"events", ValueKind::Objects, &kEvent, "[]", "no events", "The timeline."},
        {"effects", ValueKind::Objects, &kEffect, "[]", "no effects", "What effect events draw."},
        {"shaders", ValueKind::Objects, &kShader, "[]", "no programs",
         "The programs, in order: a program includes only programs listed before it."},
        {"textures", ValueKind::Objects, &kTexture, "[]", "no images", "Images."},
        {"audio_samples", ValueKind::Objects, &kAudioSample, "[]", "no samples", "Sound samples."},
        {"event_groups", ValueKind::Objects, &kEventGroup, "[]", "no groups", "Groups of events."},
        {"fonts", ValueKind::Objects, &kFont, "[]", "no fonts", "Fonts."},
        {"font_textures", ValueKind::Objects, &kFontTexture, "[]", "no text textures", "Text textures."},
        {"datas", ValueKind::Objects, &kData, "[]", "no data", "Other files kept in the production."},
        {"models", ValueKind::Objects, &kModel, "[]", "no models", "glTF models."},
        {"scenes", ValueKind::Objects, &kScene, "[]", "no scenes", "3D scenes."},
        {"music", ValueKind::String, nullptr, nullptr, nullptr,
         "The music's bytes as Base64, in place of resources/music.mp3."},
        {"end_beat",
         ValueKind::Number,
         nullptr,
         nullptr,
         nullptr,
         "The player stops after this beat; 10000 or more: it plays until stopped.",
         {},
         0,
         "the player stops after it (absent, it reads as 0 and the production ends at once)",
         {},
         0.0},
        {"bpm",
         ValueKind::Number,
         nullptr,
         nullptr,
         nullptr,
         "Beats per minute of the music: the tempo of the beat clock.",
         {},
         0,
         "the beat clock runs at it (absent, it reads as 0 and the clock never moves)",
         0.0},
        {"beat_offset",
         ValueKind::Number,
         nullptr,
         "0.0",
         nullptr,
         "Beats subtracted from the music's beat (where beat 0 lies in the music).",
         {},
         0,
         nullptr,
         -10000.0,
         {},
         10000.0},
    }};

} // namespace

// Returns the static top-level table, so the reference stays valid for the life of the program,
// and every other shape is reached through its KeySpec::shape pointers.
const ObjectShape& projectShape() {
    return kProject;
}

// Builds a fresh list on each call. The list is written out by hand rather than walked from
// kProject, so a new shape must be added here as well, and kProject must stay first.
std::vector<const ObjectShape*> allShapes() {
    return {&kProject, &kEvent,       &kTrack,      &kControlPoint, &kEffect,      &kShader, &kUniformDef,
            &kTexture, &kAudioSample, &kEventGroup, &kFont,         &kFontTexture, &kData,   &kModel,
            &kScene,   &kCamera,      &kNode,       &kEditor,       &kMarker};
}

} // namespace beatline
