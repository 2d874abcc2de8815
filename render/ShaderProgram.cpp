#include "render/ShaderProgram.h"

#include "content/Json.h"
#include "content/Log.h"
#include "content/WholeFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace beatline {

namespace {

constexpr GLsizei kInfoLogSize = 1024;
constexpr const char* kIncludeStart = "#include \"";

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

std::string readSourceFile(const SideFiles& files, const std::string& name) {
    const std::string path = name.empty() ? name : files.pathOf(name).string();
    logFormat(LogLevel::Info, "render", "Loading file %s", path.c_str());
    return readWholeFile(path);
}

} // namespace

std::string includeLineFor(const ShaderProgram& program) {
    return kIncludeStart + program.fragment_shader_filename + "\"";
}

ResolvedSource resolveIncludesWithLines(const std::string& source, const std::string& file,
                                        const ShaderList& programs, const ShaderProgram* self) {
    ResolvedSource resolved{source, linesOf(file, source)};
    std::string& text = resolved.text;
    for (const auto& program : programs) {
        if (program.get() == self) continue;
        const std::string line = includeLineFor(*program);
        const size_t at = text.find(line);
        if (at == std::string::npos) continue;
        // The include line's own line becomes the included text's lines; what stood before
        // and after it on that line joins the first and the last of them.
        const auto row = std::ptrdiff_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
        const std::vector<SourceLine> included =
            linesOf(program->fragment_shader_filename, program->fragment_shader_source);
        resolved.lines.erase(resolved.lines.begin() + row);
        resolved.lines.insert(resolved.lines.begin() + row, included.begin(), included.end());
        text.replace(at, line.size(), program->fragment_shader_source);
    }
    return resolved;
}

std::string resolveIncludes(const std::string& source, const ShaderList& programs,
                            const ShaderProgram* self) {
    return resolveIncludesWithLines(source, std::string(), programs, self).text;
}

ShaderProgram::ShaderProgram()
    : vertex_shader_source(kDefaultVertexSource), vertex_shader_filename("resources/default.vert"),
      fragment_shader_filename("resources/untitled.frag") {}

ShaderProgram::ShaderProgram(PackageIn& in) {
    ShaderProgram::fromBinary(in);
}

ShaderProgram::ShaderProgram(const Json& value, const SideFiles& files) {
    ShaderProgram::fromJson(value, files);
}

void ShaderProgram::rebuild(const ShaderList* includes) {
    if (!hasGlContext()) return;
    gl_program.reset();
    linked = false;
    compile_result = CompileResult();
    vertex_shader.reset(glCreateShader(GL_VERTEX_SHADER));
    fragment_shader.reset(glCreateShader(GL_FRAGMENT_SHADER));
    compileShaders(includes);
    linkProgram();
}

void ShaderProgram::compileShaders(const ShaderList* includes) {
    setShaderSource(vertex_shader.get(), vertex_shader_source);
    glCompileShader(vertex_shader.get());
    compile_result.vertex = recordCompileLog(vertex_shader.get());
    appendMessages(compile_result.vertex.log, linesOf(vertex_shader_filename, vertex_shader_source));

    const ResolvedSource resolved =
        includes ? resolveIncludesWithLines(fragment_shader_source, fragment_shader_filename, *includes, this)
                 : ResolvedSource{fragment_shader_source,
                                  linesOf(fragment_shader_filename, fragment_shader_source)};
    resolved_fragment_source = resolved.text;
    setShaderSource(fragment_shader.get(), resolved_fragment_source);
    glCompileShader(fragment_shader.get());
    compile_result.fragment = recordCompileLog(fragment_shader.get());
    appendMessages(compile_result.fragment.log, resolved.lines);
}

StepResult ShaderProgram::recordCompileLog(GLuint shader) {
    GLchar log[kInfoLogSize] = {};
    glGetShaderInfoLog(shader, kInfoLogSize, nullptr, log);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (log[0] != '\0') {
        // A shader that compiled may still have warnings to show.
        logLine(compiled == GL_TRUE ? LogLevel::Warning : LogLevel::Error, "render", log);
        compile_log = log;
    } else {
        compile_log = "Compilation successful.";
    }
    return StepResult{compiled == GL_TRUE, log};
}

void ShaderProgram::appendMessages(const std::string& log, const std::vector<SourceLine>& lines) {
    std::vector<CompileMessage> messages = compileMessages(log, lines);
    compile_result.messages.insert(compile_result.messages.end(), messages.begin(), messages.end());
}

void ShaderProgram::linkProgram() {
    gl_program.reset(glCreateProgram());
    const GLuint program = gl_program.get();
    glAttachShader(program, vertex_shader.get());
    glAttachShader(program, fragment_shader.get());
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    linked = status == GL_TRUE;

    GLchar log[kInfoLogSize] = {};
    glGetProgramInfoLog(program, kInfoLogSize, nullptr, log);
    compile_result.link = StepResult{linked, log};
    if (log[0] != '\0') {
        logFormat(linked ? LogLevel::Warning : LogLevel::Error, "render", "LINKER ERROR: %s", log);
        compile_log += "\nLINKER ERROR: ";
        compile_log += log;
        appendMessages(log, {});
    }
    locateUniforms();
}

void ShaderProgram::locateUniforms() {
    locations = UniformLocations();
    vp_location = -1;
    matrices_block_index = GL_INVALID_INDEX;
    for (auto& def : uniform_defs)
        def->location = -1;
    // An unlinked program has no uniforms, and asking it for any only raises GL errors.
    if (!linked) return;

    const GLuint program = gl_program.get();
    auto find = [program](const char* name) { return glGetUniformLocation(program, name); };
    locations.beat = find("beat");
    locations.iTime2 = find("iTime2");
    locations.sound = find("sound");
    locations.sound_texture = find("sound_texture");
    locations.tex[0] = find("tex");
    for (int i = 1; i < UniformLocations::kTextureSlots; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "tex%d", i);
        locations.tex[i] = find(name);
    }
    locations.resolution = find("resolution");
    locations.camera_position = find("camera_position");
    locations.camera_rotation = find("camera_rotation");
    locations.nodeIdx = find("nodeIdx");
    vp_location = glGetAttribLocation(program, "vp");

    // Joint matrices arrive through binding point 0.
    glGetError();
    matrices_block_index = glGetUniformBlockIndex(program, "MatricesBlock");
    if (matrices_block_index != GL_INVALID_INDEX) glUniformBlockBinding(program, matrices_block_index, 0);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        logFormat(LogLevel::Error, "render",
                  "Program %s: binding the uniform block MatricesBlock raised GL error 0x%x",
                  fragment_shader_filename.c_str(), error);

    for (auto& def : uniform_defs)
        def->location = floatUniformLocation(program, *def, fragment_shader_filename);

    locations.uModelViewProjMatrix = find("uModelViewProjMatrix");
    locations.uModelViewMatrix = find("uModelViewMatrix");
    locations.uNormalMatrix = find("uNormalMatrix");
    locations.uModelMatrix = find("uModelMatrix");
    locations.uLightMVPMatrix = find("uLightMVPMatrix");
    locations.uBaseColorTexture = find("uBaseColorTexture");
    locations.uBaseColorFactor = find("uBaseColorFactor");
    locations.uMetallicFactor = find("uMetallicFactor");
    locations.uRougnessFactor = find("uRougnessFactor");
    locations.uMetallicRoughnessTexture = find("uMetallicRoughnessTexture");
    locations.uShadowMapTexture = find("uShadowMapTexture");
    locations.uIsShadowRenderPass = find("uIsShadowRenderPass");
    locations.uTag = find("uTag");
}

void ShaderProgram::loadSourceFiles(const SideFiles& files) {
    vertex_shader_source = readSourceFile(files, vertex_shader_filename);
    fragment_shader_source = readSourceFile(files, fragment_shader_filename);
}

Json ShaderProgram::toJson(const SideFiles* external) const {
    Json value = {{"vertex_shader_filename", vertex_shader_filename},
                  {"fragment_shader_filename", fragment_shader_filename}};
    // Each source the folder cannot take without losing other content stays in the value.
    if (!external ||
        !external->write(vertex_shader_filename, vertex_shader_source.data(), vertex_shader_source.size()))
        value["vertex_shader_source"] = vertex_shader_source;
    if (!external || !external->write(fragment_shader_filename, fragment_shader_source.data(),
                                      fragment_shader_source.size()))
        value["fragment_shader_source"] = fragment_shader_source;
    Json defs = Json::array();
    for (const auto& def : uniform_defs)
        defs.push_back(def->toJson(external));
    value["uniform_defs"] = std::move(defs);
    return value;
}

void ShaderProgram::toBinary(PackageOut& out) const {
    out.writeString(vertex_shader_filename);
    out.writeString(vertex_shader_source);
    out.writeString(fragment_shader_filename);
    out.writeString(fragment_shader_source);
    out.writeU64(uniform_defs.size());
    for (const auto& def : uniform_defs)
        def->toBinary(out);
}

void ShaderProgram::fromJson(const Json& value, const SideFiles& files) {
    vertex_shader_filename = jsonString(value, "vertex_shader_filename");
    fragment_shader_filename = jsonString(value, "fragment_shader_filename");
    // A source in the value wins over its file; each is looked up on its own.
    vertex_shader_source = jsonHas(value, "vertex_shader_source")
                               ? jsonString(value, "vertex_shader_source")
                               : readSourceFile(files, vertex_shader_filename);
    fragment_shader_source = jsonHas(value, "fragment_shader_source")
                                 ? jsonString(value, "fragment_shader_source")
                                 : readSourceFile(files, fragment_shader_filename);
    uniform_defs.clear();
    const Json& defs = jsonMember(value, "uniform_defs");
    if (defs.is_array())
        for (const Json& def : defs)
            uniform_defs.push_back(std::make_unique<UniformDef>(def));
}

void ShaderProgram::fromBinary(PackageIn& in) {
    vertex_shader_filename = in.readString("vertex shader filename");
    vertex_shader_source = in.readString("vertex shader source");
    fragment_shader_filename = in.readString("fragment shader filename");
    fragment_shader_source = in.readString("fragment shader source");
    const uint64_t count = in.readCount("uniform definitions", UniformDef::kMinRecordSize);
    uniform_defs.clear();
    uniform_defs.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        uniform_defs.push_back(std::make_unique<UniformDef>(in));
}

} // namespace beatline
