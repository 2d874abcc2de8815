#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace beatline::tool {

// The files a new project starts with, made here rather than fetched: the shaders are
// texts compiled into the tool, the sounds and the model are synthesised, the font is
// the example production's DejaVu Sans Mono (free licence, see examples/showcase/LICENSES.md).

// A 16-bit mono WAV of a drum-and-bass loop at `bpm`, `beats` long.
std::vector<uint8_t> synthesiseMusic(double bpm, int beats);
// A 16-bit mono WAV of a short bell.
std::vector<uint8_t> synthesiseChime();
// A binary glTF: a ground slab and a box standing on it that turns once per animation cycle.
std::vector<uint8_t> stageModel();
// DejaVu Sans Mono.
std::vector<uint8_t> templateFont();

// The shader texts by file name ("quad.vert", "pulse.frag", ...).
std::string templateShader(const std::string& file);

} // namespace beatline::tool
