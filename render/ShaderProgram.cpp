/*
 * Serializes a shader program's two texts, their filenames and its float uniform definitions, both
 * to JSON and to the binary package. It also splices other programs' fragment texts into a source
 * wherever an include line names them. When the side files accept a source on writing, the JSON
 * form leaves that source out, and reading falls back to the side file for each source the value
 * lacks. Include resolution keeps a list of line origins alongside the text, one entry per line of
 * the result, so any line of the compiled text can be traced to its file and line.
 */
#include "render/ShaderProgram.h"

#include "content/Json.h"
#include "content/Log.h"
#include "content/WholeFile.h"

#include <algorithm>

namespace beatline {

namespace {

constexpr const char* kIncludeStart = "#include \"";

// An empty name becomes an empty path instead of being resolved through the side files. Every read
// is logged at Info level before the file is read.
std::string readSourceFile(const SideFiles& files, const std::string& name) {
    const std::string path = name.empty() ? name : files.pathOf(name).string();
    logDetailFormat(LogLevel::Info, "render", "Loading file %s", path.c_str());
    return readWholeFile(path);
}

} // namespace

// For a fragment filename a.frag this gives #include "a.frag", quotes included; `find` below needs
// the line to match exactly, spacing and all.
std::string includeLineFor(const ShaderProgram& program) {
    return kIncludeStart + program.fragment_shader_filename + "\"";
}

ResolvedSource resolveIncludesWithLines(const std::string& source, const std::string& file,
                                        const ShaderList& programs, const ShaderProgram* self) {
    // Before any replacement, the origin list holds one entry per line of `source`, all of them
    // pointing into `file`.
    ResolvedSource resolved{source, linesOf(file, source)};
    std::string& text = resolved.text;
    for (const auto& program : programs) {
        // Skipping `self` keeps a program from splicing its own text into itself.
        if (program.get() == self) continue;
        const std::string line = includeLineFor(*program);
        // Only the first occurrence is found, so a second include line naming the same program
        // stays in the text unchanged.
        const size_t at = text.find(line);
        if (at == std::string::npos) continue;
        // The include line's own line becomes the included text's lines; what stood before
        // and after it on that line joins the first and the last of them.
        const auto row = std::ptrdiff_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
        const std::vector<SourceLine> included =
            linesOf(program->fragment_shader_filename, program->fragment_shader_source);
        resolved.lines.erase(resolved.lines.begin() + row);
        resolved.lines.insert(resolved.lines.begin() + row, included.begin(), included.end());
        // The text is replaced only after the row has been counted, because the count must be
        // taken on the text as it stood. Programs later in the collection then search the spliced
        // text, which is how nested includes are reached.
        text.replace(at, line.size(), program->fragment_shader_source);
    }
    return resolved;
}

// Passes an empty file name and keeps only the text, dropping the line origins.
std::string resolveIncludes(const std::string& source, const ShaderList& programs,
                            const ShaderProgram* self) {
    return resolveIncludesWithLines(source, std::string(), programs, self).text;
}

ShaderProgram::ShaderProgram()
    : vertex_shader_source(kDefaultVertexSource), vertex_shader_filename("resources/default.vert"),
      fragment_shader_filename("resources/untitled.frag") {}

// The members start out default-constructed, with no uniform definitions. The qualified call runs
// this class's reader on them.
ShaderProgram::ShaderProgram(PackageIn& in) {
    ShaderProgram::fromBinary(in);
}

ShaderProgram::ShaderProgram(const Json& value, const SideFiles& files) {
    ShaderProgram::fromJson(value, files);
}

void ShaderProgram::loadSourceFiles(const SideFiles& files) {
    vertex_shader_source = readSourceFile(files, vertex_shader_filename);
    fragment_shader_source = readSourceFile(files, fragment_shader_filename);
}

// A null `external` embeds both sources. A side file is written only when its source is not
// embedded, so the two sources are decided separately.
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
    // The uniform definitions are always written, as an array that may be empty.
    Json defs = Json::array();
    for (const auto& def : uniform_defs)
        defs.push_back(def->toJson(external));
    value["uniform_defs"] = std::move(defs);
    return value;
}

// The field order here is the record layout, and fromBinary must read the fields in the same
// order.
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
    // Clearing first means a second read replaces the definitions rather than adding to them. A
    // missing or non-array uniform_defs member leaves the program with none.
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
    // The smallest record size, 20 bytes (an 8-byte name and three 4-byte floats), is handed to
    // the count reader alongside the label.
    const uint64_t count = in.readCount("uniform definitions", UniformDef::kMinRecordSize);
    uniform_defs.clear();
    // The reservation is sized from the count that readCount returned.
    uniform_defs.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        uniform_defs.push_back(std::make_unique<UniformDef>(in));
}

} // namespace beatline
