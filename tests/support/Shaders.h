#pragma once

#include "render/CompiledProgram.h"
#include "render/ShaderProgram.h"

#include <memory>
#include <string>

namespace beatline::test {

// The player's full-window quad, as a project's vertex shader file.
inline constexpr const char* kQuadVertex =
    "#version 150\nin vec3 vp;\nvoid main() { gl_Position = vec4(vp, 1.0); }\n";

// Writes the beat, times 16 and rounded, into every pixel: red the high byte, green the low.
inline constexpr const char* kBeatShader =
    "#version 150\nuniform float beat;\nout vec4 colour;\n"
    "void main() {\n  float v = floor(beat * 16.0 + 0.5);\n"
    "  colour = vec4(floor(v / 256.0) / 255.0, mod(v, 256.0) / 255.0, 0.0, 1.0);\n}\n";

// What every fragment shader written in a test starts with.
inline constexpr const char* kFragmentPrelude = "#version 150\nout vec4 fragColor;\n";

// A program record and what compiling it made, as a stage holds them: `->` reaches the
// compiled side, get() the record that effects name.
struct Program {
    std::unique_ptr<ShaderProgram> record;
    CompiledProgram compiled;

    ShaderProgram* get() const { return record.get(); }
    const CompiledProgram* operator->() const { return &compiled; }
};

// `record` compiled and linked on the current GL context.
Program compiled(std::unique_ptr<ShaderProgram> record);

// A default program with the given fragment text, compiled and linked when a GL
// context is current.
Program programWith(const std::string& fragmentFilename, const std::string& fragmentSource);

} // namespace beatline::test
