#pragma once

#include "content/ISerializable.h"
#include "render/CompileResult.h"
#include "render/UniformDef.h"

#include <memory>
#include <string>
#include <vector>

namespace beatline {

class ShaderProgram;
// The `Demo`'s program collection: what include lines are resolved against.
using ShaderList = std::vector<std::unique_ptr<ShaderProgram>>;

// One vertex and fragment shader pair of a production. The fragment text may name
// other programs of the production in `#include "<fragment filename>"` lines, which
// are replaced by those programs' stored texts before compiling. Sources are compiled
// exactly as stored otherwise: a fragment text is a complete GLSL program. The record
// holds texts only; compiling makes a CompiledProgram.
class ShaderProgram : public ISerializable {
  public:
    std::string vertex_shader_source;
    std::string fragment_shader_source;
    std::string vertex_shader_filename;
    // Also the program's identity: effects and include lines name it by this.
    std::string fragment_shader_filename;
    std::vector<std::unique_ptr<UniformDef>> uniform_defs;

    // The default program: the pass-through vertex shader and an empty fragment text,
    // which its user replaces before compiling (render/CompiledProgram.h).
    ShaderProgram();
    explicit ShaderProgram(PackageIn& in);
    ShaderProgram(const Json& value, const SideFiles& files);

    // Reads both sources from the side files named by the two filenames.
    void loadSourceFiles(const SideFiles& files);

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

    static constexpr const char* kDefaultVertexSource =
        "#version 150\n\nin vec3 vp;\n\nvoid main() {\ngl_Position = vec4(vp, 1.0);\n}\n";
};

// The include line that names `program`.
std::string includeLineFor(const ShaderProgram& program);

// The text handed to the compiler, with the origin of each of its lines.
struct ResolvedSource {
    std::string text;
    std::vector<SourceLine> lines;
};

// resolveIncludes with the file and line each line of the result came from; `file` is
// the name of `source` itself.
ResolvedSource resolveIncludesWithLines(const std::string& source, const std::string& file,
                                        const ShaderList& programs, const ShaderProgram* self);

// `source` with include lines replaced, program by program in collection order, skipping
// `self`: the first line naming a program becomes that program's stored fragment text.
// A line that arrives inside included text is resolved only by a later program.
std::string resolveIncludes(const std::string& source, const ShaderList& programs, const ShaderProgram* self);

} // namespace beatline
