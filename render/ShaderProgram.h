#pragma once

#include "content/ISerializable.h"
#include "render/CompileResult.h"
#include "render/GlObject.h"
#include "render/UniformDef.h"

#include <memory>
#include <string>
#include <vector>

namespace beatline {

class ShaderProgram;
// The `Demo`'s program collection: what include lines are resolved against.
using ShaderList = std::vector<std::unique_ptr<ShaderProgram>>;

// Where the renderer's uniforms live in one linked program, looked up once per link;
// -1 marks an absent uniform and every setter skips it. Fields carry the GLSL names.
struct UniformLocations {
    static constexpr int kTextureSlots = 16;

    // Set by every effect pass.
    GLint beat = -1;
    GLint iTime2 = -1;
    GLint sound = -1;
    GLint tex[kTextureSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    GLint resolution = -1;
    GLint camera_position = -1;
    GLint camera_rotation = -1;
    GLint sound_texture = -1;
    // Set by mesh drawing.
    GLint nodeIdx = -1;
    GLint uModelViewProjMatrix = -1;
    GLint uModelViewMatrix = -1;
    GLint uNormalMatrix = -1;
    GLint uModelMatrix = -1;
    GLint uLightMVPMatrix = -1;
    GLint uBaseColorFactor = -1;
    GLint uBaseColorTexture = -1;
    GLint uMetallicFactor = -1;
    GLint uRougnessFactor = -1; // spelled as the shaders spell it
    GLint uMetallicRoughnessTexture = -1;
    GLint emissive_factor = -1;  // part of the material interface, never looked up
    GLint emissive_texture = -1; // part of the material interface, never looked up
    GLint uShadowMapTexture = -1;
    GLint uIsShadowRenderPass = -1;
    GLint uTag = -1;
};

// One vertex and fragment shader pair of a production. The fragment text may name
// other programs of the production in `#include "<fragment filename>"` lines, which
// are replaced by those programs' stored texts before compiling. Sources are compiled
// exactly as stored otherwise: a fragment text is a complete GLSL program.
class ShaderProgram : public ISerializable {
  public:
    std::string vertex_shader_source;
    std::string fragment_shader_source;
    std::string vertex_shader_filename;
    // Also the program's identity: effects and include lines name it by this.
    std::string fragment_shader_filename;
    std::string resolved_fragment_source; // what was compiled
    std::vector<std::unique_ptr<UniformDef>> uniform_defs;
    // "Compilation successful." or the last compiler message, plus any linker message.
    std::string compile_log;
    // Each stage's status and log, and their messages traced to file and line; empty
    // before the first rebuild.
    CompileResult compile_result;

    GlShader vertex_shader;
    GlShader fragment_shader;
    GlProgram gl_program;
    bool linked = false;
    UniformLocations locations;
    // Texture units (GL_TEXTURE0 + n) a 3D effect pass reserves for mesh drawing.
    GLenum base_color_unit = GL_TEXTURE0;
    GLenum metallic_roughness_unit = GL_TEXTURE0;
    GLenum emissive_unit = GL_TEXTURE0;
    GLenum shadow_map_unit = GL_TEXTURE0;
    GLint vp_location = -1; // the full-screen quad's vertex attribute
    GLuint matrices_block_index = GL_INVALID_INDEX;

    // The default program: the pass-through vertex shader and an empty fragment text,
    // which its user replaces before calling rebuild().
    ShaderProgram();
    explicit ShaderProgram(PackageIn& in);
    ShaderProgram(const Json& value, const SideFiles& files);

    // Deletes the GL objects and compiles and links anew. `includes` is the collection
    // that include lines are resolved against; none resolves nothing. Without a GL
    // context nothing happens.
    void rebuild(const ShaderList* includes = nullptr);
    void compileShaders(const ShaderList* includes);
    StepResult recordCompileLog(GLuint shader);
    void appendMessages(const std::string& log, const std::vector<SourceLine>& lines);
    void linkProgram();
    void locateUniforms();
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
