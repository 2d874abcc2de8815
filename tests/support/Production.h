#pragma once

#include "content/Json.h"

#include <filesystem>
#include <string>

namespace beatline::test {

std::filesystem::path builtExecutable(const std::string& name);

// Writes PROJECT_DIR/project.json and packs it with the built tool into a playable
// executable at `output`, as the player would read it: with --force, since tests make
// playables of broken content on purpose (what check calls an error is packed too).
// Returns the tool's exit status.
int packProject(const std::filesystem::path& projectDir, const Json& document,
                const std::filesystem::path& output);

// A production with no content: silent, `endBeat` at 120 bpm, no offset.
Json emptyProduction(double endBeat);

// A production whose picture two players' screens are compared by: `pictureShader` (a
// fragment shader) drawn over the image resources/present.png, under the caption `caption`
// in DejaVu Sans Mono, both from beat 0 to `endBeat`. Writes the side files into
// `projectDir` and returns the document (silent; the caller writes it).
Json captionedPicture(const std::filesystem::path& projectDir, const std::string& pictureShader,
                      const std::string& caption, double endBeat);

} // namespace beatline::test
