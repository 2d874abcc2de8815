/*
 * Holds the project's JSON Schema as one raw string literal and parses it into a Json the first
 * time projectSchema is called, after which every call returns that same object. The top level
 * lists the project's keys and their shapes. The $defs section holds the control point, track,
 * event, event group, effect and shader shapes that the arrays and maps refer to by $ref. Changing
 * what the editor's forms offer means editing the literal here. A literal that is not valid JSON
 * is only found when that first call parses it.
 */
#include "tools/ProjectSchema.h"

namespace beatline::tool {

namespace {

// The schema text, with defaults and descriptions written in for the forms. The raw-string
// delimiter lets quotes stand unescaped, but the \" inside one description is a JSON escape that
// parsing turns into a quote. Events name their effect, sample or group by string, and event
// groups list member events by name, so the schema checks only types, enums and bounds, not that
// those names exist. An event's control_points is an object whose every value must be a track, so
// any key is allowed there. datas is an array whose items have no shape, so any item passes.
constexpr const char* kSchema = R"json({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "Beatline project",
  "description": "project.json: the production's timing, its content and its timeline. Side files are named by paths relative to the project folder.",
  "type": "object",
  "properties": {
    "bpm": {"type": "number", "exclusiveMinimum": 0, "default": 130.0, "description": "Beats per minute of the beat clock."},
    "beat_offset": {"type": "number", "default": 0.5, "description": "Beats subtracted by the beat clock: the beat at the music's start is minus this."},
    "end_beat": {"type": "number", "default": 480.0, "description": "The player stops after this beat; 10000 or more never stops."},
    "music": {"type": "string", "description": "The music embedded in Base64; when absent it is read from resources/music.mp3."},
    "events": {"type": "array", "items": {"$ref": "#/$defs/event"}, "description": "The timeline, drawn in this order."},
    "event_groups": {"type": "array", "items": {"$ref": "#/$defs/eventGroup"}},
    "effects": {"type": "array", "items": {"$ref": "#/$defs/effect"}},
    "shaders": {"type": "array", "items": {"$ref": "#/$defs/shader"}},
    "textures": {"type": "array", "items": {"type": "object", "properties": {"name": {"type": "string", "description": "The image's side file (PNG or JPEG)."}}}},
    "audio_samples": {"type": "array", "items": {"type": "object", "properties": {"name": {"type": "string", "description": "The sound's side file."}}}},
    "fonts": {"type": "array", "items": {"type": "object", "properties": {
      "name": {"type": "string"}, "filename": {"type": "string", "description": "The TrueType side file."},
      "ptsize": {"type": "integer", "minimum": 1, "description": "Point size."}}}},
    "font_textures": {"type": "array", "items": {"type": "object", "properties": {
      "name": {"type": "string", "description": "Also the text track that sets its text."},
      "font": {"type": "string"}, "width": {"type": "integer", "minimum": 1}, "height": {"type": "integer", "minimum": 1},
      "center": {"type": "boolean", "default": false}, "chars_per_beat": {"type": "number", "default": 0.0, "description": "Characters typed per beat; 0 shows the whole text at once."}}}},
    "models": {"type": "array", "items": {"type": "object", "properties": {"filename": {"type": "string", "description": "A .glb, or a .gltf with its files beside it."}}}},
    "scenes": {"type": "array", "items": {"type": "object", "properties": {"name": {"type": "string"}, "camera": {"type": "string"}, "root_node": {"type": "string"}}}},
    "datas": {"type": "array"}
  },
  "$defs": {
    "controlPoint": {"type": "object", "properties": {
      "beat": {"type": "number", "description": "Beat relative to the event's start."},
      "value": {"type": "number", "default": 0.0},
      "text": {"type": "string", "description": "The text a text track shows from this beat."}}},
    "track": {"type": "object", "properties": {
      "mode": {"type": "integer", "enum": [0, 1, 2], "default": 1, "description": "0 step (last value), 1 linear, 2 smooth."},
      "repeat": {"type": "boolean", "default": false, "description": "Starts over after the last control point."},
      "control_points": {"type": "array", "items": {"$ref": "#/$defs/controlPoint"}, "description": "In ascending beats."}}},
    "event": {"type": "object", "required": ["name", "type"], "properties": {
      "name": {"type": "string"},
      "type": {"type": "integer", "enum": [1, 2, 3], "description": "1 shows its effect, 2 starts its sound sample, 3 replays its group."},
      "start_beat": {"type": "number", "default": 0.0, "description": "Absolute beat where it becomes active."},
      "end_beat": {"type": "number", "default": 0.0, "description": "Absolute beat where it stops; after start_beat."},
      "beat": {"type": "number", "description": "A sample event's beat."},
      "visible": {"type": "string", "enum": ["true", "false"], "default": "true"},
      "effect": {"type": "string", "description": "The effect a type 1 event shows."},
      "audio_sample": {"type": "string", "description": "The sample a type 2 event starts."},
      "group": {"type": "string", "description": "The group a type 3 event replays."},
      "control_points": {"type": "object", "additionalProperties": {"$ref": "#/$defs/track"}, "description": "Tracks by the uniform, text or \"member.track\" they drive."}}},
    "eventGroup": {"type": "object", "properties": {"name": {"type": "string"}, "events": {"type": "array", "items": {"type": "string"}, "description": "Member events by name."}}},
    "effect": {"type": "object", "properties": {
      "name": {"type": "string"}, "program": {"type": "string", "description": "The program's fragment shader file."},
      "textures": {"type": "array", "items": {"type": "string"}}, "effects": {"type": "array", "items": {"type": "string"}, "description": "Effects drawn first, as inputs."},
      "font_textures": {"type": "array", "items": {"type": "string"}},
      "feedback": {"type": "boolean", "default": false}, "screen_texture": {"type": "boolean", "default": false}}},
    "shader": {"type": "object", "properties": {
      "vertex_shader_filename": {"type": "string"}, "fragment_shader_filename": {"type": "string"},
      "uniform_defs": {"type": "array", "items": {"type": "object"}}}}
  }
})json";

} // namespace

const Json& projectSchema() {
    // A function-local static is initialised once, on the first call, even when several threads
    // make that first call together; the literal is parsed only then, and every caller gets a
    // reference to the same object.
    static const Json schema = Json::parse(kSchema);
    return schema;
}

} // namespace beatline::tool
