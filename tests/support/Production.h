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

} // namespace beatline::test
