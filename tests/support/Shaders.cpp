#include "tests/support/Shaders.h"

namespace beatline::test {

std::unique_ptr<ShaderProgram> programWith(const std::string& fragmentFilename,
                                           const std::string& fragmentSource) {
    auto program = std::make_unique<ShaderProgram>();
    program->fragment_shader_filename = fragmentFilename;
    program->fragment_shader_source = fragmentSource;
    program->rebuild();
    return program;
}

} // namespace beatline::test
