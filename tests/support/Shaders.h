#pragma once

#include "render/ShaderProgram.h"

#include <memory>
#include <string>

namespace beatline::test {

// What every fragment shader written in a test starts with.
inline constexpr const char* kFragmentPrelude = "#version 150\nout vec4 fragColor;\n";

// A default program with the given fragment text, compiled and linked when a GL
// context is current.
std::unique_ptr<ShaderProgram> programWith(const std::string& fragmentFilename,
                                           const std::string& fragmentSource);

} // namespace beatline::test
