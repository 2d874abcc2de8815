#pragma once

#include "render/ShaderProgram.h"

#include <string>

namespace beatline {

enum class ShaderStage { Vertex, Fragment };

// A production's shader as the browser's WebGL2 compiles it: GLSL ES 3.00.
struct GlslEsShader {
    bool ok = false;
    ResolvedSource source; // the ES text, each line traced to its file as in the desktop text
    std::string refusal;   // when not ok: why the rule cannot take the shader, naming it
};

// The one rule that turns a shader written for desktop GL (after its includes are resolved)
// into GLSL ES 3.00, so that the same production plays in a browser:
//  - a "#version 130" or later line (any profile) becomes "#version 300 es", followed by one
//    added line of default precisions: highp for float, int and every sampler type;
//  - the texture calls that the core language renamed (texture2D, texture2DProj,
//    texture2DLod, texture3D, textureCube, textureCubeLod) become texture, textureProj and
//    textureLod;
//  - a fragment shader writing gl_FragColor gets an `out vec4` declared on the added line
//    and written in its place (one that declares an output of its own keeps just that one:
//    there gl_FragColor can only stand where the preprocessor drops it);
//  - a "#version 300 es" shader is taken as it is.
// A shader without a "#version" line, or of a version before 130 (the language of
// attribute, varying and gl_FragColor only), is refused: `refusal` names `file` and says
// what to change. Everything else in the language is the same in both, apart from what ES
// forbids (implicit int-to-float conversions, double); glslang's ES validation finds those.
GlslEsShader toGlslEs(const ResolvedSource& desktop, ShaderStage stage, const std::string& file);

} // namespace beatline
