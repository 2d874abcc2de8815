#pragma once

#include "content/Json.h"
#include "production/Demo.h"
#include "render/CompileResult.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace beatline::tool {

// One fault of a production. Errors break what the player shows or plays; warnings
// point at content that does nothing. Texts are UTF-8.
struct Finding {
    bool error = false;
    // form, read, timing, compile, include, reference, media, track, uniform, shadow, inactive, text,
    // scene, skin, tempo
    std::string kind;
    std::string object;
    std::string message;
    std::string pointer = {}; // into project.json, for form findings
};

// The project form's messages about a project document (kinds, unknown keys, enums), as
// findings of kind "form" that carry their JSON pointer.
std::vector<Finding> formFindings(const Json& document);

// Everything `check` reports about the production that `read` gives (it may throw
// ContentError, which becomes a read finding). Programs are compiled on the GL context
// current on this thread when `compile` is true; otherwise one warning says why not
// (`noCompileReason`). The mixer is used as it is when open, else opened on SDL's dummy
// driver for the call. `programs`, when given, receives each program's compile result.
// How one program compiled, named by its fragment file (as effects name it).
struct ProgramCompile {
    std::string program;
    std::string vertexFile;
    CompileResult result;
};

std::vector<Finding> findingsOf(const std::function<std::unique_ptr<Demo>()>& read, bool compile,
                                const std::string& noCompileReason,
                                std::vector<ProgramCompile>* programs = nullptr);

// The findings with the production they are about, as read (null when it could not be).
struct CheckedProduction {
    std::vector<Finding> findings;
    std::unique_ptr<Demo> demo;
};

// findingsOf, keeping the production.
CheckedProduction checkedProduction(const std::function<std::unique_ptr<Demo>()>& read, bool compile,
                                    const std::string& noCompileReason,
                                    std::vector<ProgramCompile>* programs = nullptr);

// Everything `check INPUT` reports about a project folder (its form first) or a playable,
// compiled on a hidden GL context of its own. A folder's side files are read through
// `files` when given, which then knows every path read.
CheckedProduction checkInput(const std::string& input, const SideFiles* files);

// Prints the findings one line each; throws ContentError with the count of errors, which
// `pack` stops at, unless `force`. Returns the count.
size_t refuseErrors(const std::vector<Finding>& findings, bool force);

} // namespace beatline::tool
