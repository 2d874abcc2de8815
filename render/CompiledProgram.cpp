#include "render/CompiledProgram.h"

#include "content/Log.h"
#include "render/GlslEs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace beatline {

namespace {

// The renderer's uniforms by their GLSL names; the texture slots and the two emissive
// entries, which are never looked up, are not among them.
using Location = GLint UniformLocations::*;
constexpr std::pair<const char*, Location> kNamedUniforms[] = {
    {"beat", &UniformLocations::beat},
    {"iTime2", &UniformLocations::iTime2},
    {"sound", &UniformLocations::sound},
    {"sound_texture", &UniformLocations::sound_texture},
    {"resolution", &UniformLocations::resolution},
    {"camera_position", &UniformLocations::camera_position},
    {"camera_rotation", &UniformLocations::camera_rotation},
    {"nodeIdx", &UniformLocations::nodeIdx},
    {"uModelViewProjMatrix", &UniformLocations::uModelViewProjMatrix},
    {"uModelViewMatrix", &UniformLocations::uModelViewMatrix},
    {"uNormalMatrix", &UniformLocations::uNormalMatrix},
    {"uModelMatrix", &UniformLocations::uModelMatrix},
    {"uLightMVPMatrix", &UniformLocations::uLightMVPMatrix},
    {"uBaseColorTexture", &UniformLocations::uBaseColorTexture},
    {"uBaseColorFactor", &UniformLocations::uBaseColorFactor},
    {"uMetallicFactor", &UniformLocations::uMetallicFactor},
    {"uRougnessFactor", &UniformLocations::uRougnessFactor},
    {"uMetallicRoughnessTexture", &UniformLocations::uMetallicRoughnessTexture},
    {"uShadowMapTexture", &UniformLocations::uShadowMapTexture},
    {"uIsShadowRenderPass", &UniformLocations::uIsShadowRenderPass},
    {"uTag", &UniformLocations::uTag},
};

// What the player prints of a log: the first 1023 bytes, as a 1024-byte buffer holds them.
constexpr size_t kPrintedLogBytes = 1023;

void setShaderSource(GLuint shader, const std::string& text) {
    const GLchar* data = text.c_str();
    const GLint length = GLint(std::min<size_t>(text.size(), INT32_MAX));
    glShaderSource(shader, 1, &data, &length);
}

// Setting a float through the location of another type raises a GL error every frame,
// so such a definition is reported once per link and gets no location.
GLint floatUniformLocation(GLuint program, const UniformDef& def, const std::string& programName) {
    const GLint location = glGetUniformLocation(program, def.name.c_str());
    if (location == -1) return -1;
    const GLchar* name = def.name.c_str();
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &name, &index);
    if (index == GL_INVALID_INDEX) return location;
    GLint size = 0;
    GLenum type = GL_FLOAT;
    GLchar unusedName[1];
    glGetActiveUniform(program, index, 1, nullptr, &size, &type, unusedName);
    if (type == GL_FLOAT) return location;
    logFormat(LogLevel::Warning, "render", "Uniform \"%s\" of %s is not a float; its definition sets nothing",
              def.name.c_str(), programName.c_str());
    return -1;
}

// A shader's or program's whole info log; `length` and `read` are the matching GL queries.
template <class Length, class Read> std::string infoLog(GLuint object, Length length, Read read) {
    GLint size = 0;
    length(object, GL_INFO_LOG_LENGTH, &size);
    if (size <= 1) return {};
    std::string log(size_t(size), '\0');
    GLsizei written = 0;
    read(object, size, &written, log.data());
    log.resize(size_t(std::clamp<GLsizei>(written, 0, size)));
    return log;
}

std::string printedPart(const std::string& log) {
    return log.substr(0, kPrintedLogBytes);
}

// The stage's status, whole log and traced messages; the player's line and compile_log
// get the log's printed part.
StepResult recordCompileLog(CompiledProgram& compiled, GLuint shader, const std::vector<SourceLine>& lines) {
    const std::string log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!log.empty()) {
        // A shader that compiled may still have warnings to show.
        compiled.compile_log = printedPart(log);
        logDetail(status == GL_TRUE ? LogLevel::Warning : LogLevel::Error, "render", compiled.compile_log);
    } else {
        compiled.compile_log = "Compilation successful.";
    }
    return StepResult{status == GL_TRUE, log, compileMessages(log, lines, status == GL_TRUE)};
}

// Compiles `source` into `shader` as this platform's GL takes it. On desktop GL that is the
// text as written; WebGL2 takes GLSL ES 3.00 only, so in the browser the text goes through
// the one rule of toGlslEs first, and a shader the rule refuses fails with the rule's words
// as its log, printed as a driver's would be.
StepResult compileStage(CompiledProgram& compiled, GLuint shader, const ResolvedSource& source,
                        [[maybe_unused]] ShaderStage stage, [[maybe_unused]] const std::string& file) {
#ifdef __EMSCRIPTEN__
    const GlslEsShader es = toGlslEs(source, stage, file);
    if (!es.ok) {
        compiled.compile_log = printedPart(es.refusal);
        logDetail(LogLevel::Error, "render", compiled.compile_log);
        return StepResult{false, es.refusal, {}};
    }
    setShaderSource(shader, es.source.text);
    glCompileShader(shader);
    return recordCompileLog(compiled, shader, es.source.lines);
#else
    setShaderSource(shader, source.text);
    glCompileShader(shader);
    return recordCompileLog(compiled, shader, source.lines);
#endif
}

void compileShaders(CompiledProgram& compiled, const ShaderProgram& program, const ShaderList* includes) {
    compiled.compile_result.vertex =
        compileStage(compiled, compiled.vertex_shader.get(),
                     ResolvedSource{program.vertex_shader_source,
                                    linesOf(program.vertex_shader_filename, program.vertex_shader_source)},
                     ShaderStage::Vertex, program.vertex_shader_filename);

    const ResolvedSource resolved =
        includes ? resolveIncludesWithLines(program.fragment_shader_source, program.fragment_shader_filename,
                                            *includes, &program)
                 : ResolvedSource{program.fragment_shader_source,
                                  linesOf(program.fragment_shader_filename, program.fragment_shader_source)};
    compiled.resolved_fragment_source = resolved.text;
    compiled.compile_result.fragment = compileStage(compiled, compiled.fragment_shader.get(), resolved,
                                                    ShaderStage::Fragment, program.fragment_shader_filename);
}

void linkProgram(CompiledProgram& compiled) {
    compiled.gl_program.reset(glCreateProgram());
    const GLuint program = compiled.gl_program.get();
    glAttachShader(program, compiled.vertex_shader.get());
    glAttachShader(program, compiled.fragment_shader.get());
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    compiled.linked = status == GL_TRUE;

    const std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
    compiled.compile_result.link =
        StepResult{compiled.linked, log, compileMessages(log, {}, compiled.linked)};
    if (!log.empty()) {
        const std::string printed = printedPart(log);
        logDetailFormat(compiled.linked ? LogLevel::Warning : LogLevel::Error, "render", "LINKER ERROR: %s",
                        printed.c_str());
        compiled.compile_log += "\nLINKER ERROR: ";
        compiled.compile_log += printed;
    }
}

} // namespace

bool compilesUndrawnPrograms() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return true;
#endif
}

CompiledProgram compileProgram(const ShaderProgram& program, const ShaderList* includes) {
    CompiledProgram compiled;
    if (!hasGlContext()) return compiled;
    compiled.vertex_shader.reset(glCreateShader(GL_VERTEX_SHADER));
    compiled.fragment_shader.reset(glCreateShader(GL_FRAGMENT_SHADER));
    compileShaders(compiled, program, includes);
    linkProgram(compiled);
    locateUniforms(compiled, program);
    return compiled;
}

void locateUniforms(CompiledProgram& compiled, const ShaderProgram& record) {
    UniformLocations& locations = compiled.locations;
    locations = UniformLocations();
    compiled.vp_location = -1;
    compiled.matrices_block_index = GL_INVALID_INDEX;
    compiled.uniform_locations.assign(record.uniform_defs.size(), -1);
    // An unlinked program has no uniforms, and asking it for any only raises GL errors.
    if (!compiled.linked) return;

    const GLuint program = compiled.gl_program.get();
    for (const auto& [name, member] : kNamedUniforms)
        locations.*member = glGetUniformLocation(program, name);
    for (int i = 0; i < UniformLocations::kTextureSlots; ++i) {
        const std::string name = i == 0 ? "tex" : "tex" + std::to_string(i);
        locations.tex[i] = glGetUniformLocation(program, name.c_str());
    }
    compiled.vp_location = glGetAttribLocation(program, "vp");

    // Joint matrices arrive through binding point 0.
    glGetError();
    compiled.matrices_block_index = glGetUniformBlockIndex(program, "MatricesBlock");
    if (compiled.matrices_block_index != GL_INVALID_INDEX)
        glUniformBlockBinding(program, compiled.matrices_block_index, 0);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        logFormat(LogLevel::Error, "render",
                  "Program %s: binding the uniform block MatricesBlock raised GL error 0x%x",
                  record.fragment_shader_filename.c_str(), error);

    for (size_t i = 0; i < record.uniform_defs.size(); ++i)
        compiled.uniform_locations[i] =
            floatUniformLocation(program, *record.uniform_defs[i], record.fragment_shader_filename);
}

} // namespace beatline
