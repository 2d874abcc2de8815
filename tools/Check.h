#pragma once

#include "audio/TempoDetection.h"
#include "content/Json.h"
#include "production/Demo.h"
#include "render/CompileResult.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace beatline::tool {

// What a finding is about; its name (nameOf) is printed in brackets after the finding's
// line and is the "kind" of `check --json`.
enum class FindingKind {
    Form,      // "form": project.json against the project form
    Read,      // "read": the production does not read
    Timing,    // "timing": a playable's tempo, offset or end beat
    Compile,   // "compile": a program's compiler or linker message
    Include,   // "include": an include line the renderer leaves in
    Reference, // "reference": a name or id that names nothing
    Media,     // "media": an image, model, sound, music or font that does not read
    Track,     // "track": a track that drives nothing
    Uniform,   // "uniform": a uniform definition the program does not use
    Shadow,    // "shadow": a name an earlier object of its kind already has
    Inactive,  // "inactive": an event that never runs
    Text,      // "text": a text the player cannot show
    Scene,     // "scene": a scene that draws nothing or draws wrongly
    Skin,      // "skin": skins the player does not play
    Tempo,     // "tempo": the music and the tempo disagree
    Web,       // "web": a shader the browser refuses (check --web)
};
const char* nameOf(FindingKind kind);

// Errors break what the player shows or plays; warnings point at content that does nothing.
enum class FindingSeverity { Error, Warning };

// One fault of a production, its kind and severity set where it is found. Texts are UTF-8.
struct Finding {
    FindingSeverity severity = FindingSeverity::Warning;
    FindingKind kind = FindingKind::Read;
    std::string object;
    std::string message;
    std::string pointer = {}; // into project.json, for form findings
    bool error() const { return severity == FindingSeverity::Error; }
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

// What check finds of a music: whether the mixer plays it and, when it does, the tempo
// detected in it. Decoding it all takes a while: an editor keeps the verdict (musicVerdictOf).
struct MusicVerdict {
    bool plays = false;
    TempoEstimate tempo; // bpm 0 when it has no steady beat
};
// Decodes `music` with the open mixer.
MusicVerdict musicVerdict(const ByteBuffer& music);
// The verdict on the music of `document`, read by `demo`: one on the music file is kept in
// the memo of `files` (when it has one) while the file stays unchanged on disk.
std::shared_ptr<const MusicVerdict> musicVerdictOf(const Json& document, const Demo& demo,
                                                   const SideFiles& files);
// How a check comes by the verdict on the production's music (non-empty); musicVerdict
// of its bytes unless told.
using MusicJudge = std::function<MusicVerdict(const Demo&)>;

std::vector<Finding> findingsOf(const std::function<std::unique_ptr<Demo>()>& read, bool compile,
                                const std::string& noCompileReason,
                                std::vector<ProgramCompile>* programs = nullptr,
                                const MusicJudge& judgeMusic = {});

// The findings with the production they are about, as read (null when it could not be).
struct CheckedProduction {
    std::vector<Finding> findings;
    std::unique_ptr<Demo> demo;
};

// findingsOf, keeping the production.
CheckedProduction checkedProduction(const std::function<std::unique_ptr<Demo>()>& read, bool compile,
                                    const std::string& noCompileReason,
                                    std::vector<ProgramCompile>* programs = nullptr,
                                    const MusicJudge& judgeMusic = {});

// Everything `check INPUT` reports about a project folder (its form first) or a playable,
// compiled on a hidden GL context of its own. A folder's side files are read through
// `files` when given, which then knows every path read.
CheckedProduction checkInput(const std::string& input, const SideFiles* files);

// Prints the findings one line each; throws ContentError with the count of errors, which
// `pack` stops at, unless `force`. Returns the count.
size_t refuseErrors(const std::vector<Finding>& findings, bool force);

} // namespace beatline::tool
