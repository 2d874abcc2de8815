/*
 * Pairs a shader program record with its compile result; the returned Program owns the record.
 */
#include "tests/support/Shaders.h"

namespace beatline::test {

Program compiled(std::unique_ptr<ShaderProgram> record) {
    Program program{std::move(record), {}};
    program.compiled = compileProgram(*program.record);
    return program;
}

Program programWith(const std::string& fragmentFilename, const std::string& fragmentSource) {
    // Only the fragment shader's filename and source are set; every other field keeps its default.
    auto program = std::make_unique<ShaderProgram>();
    program->fragment_shader_filename = fragmentFilename;
    program->fragment_shader_source = fragmentSource;
    return compiled(std::move(program));
}

} // namespace beatline::test
