#pragma once

#include "render/CompileResult.h"
#include "render/GlObject.h"
#include "render/ShaderProgram.h"

#include <string>
#include <vector>

namespace beatline {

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

// A program record compiled and linked on the current GL context: the GL objects, where
// its uniforms are, and what the compiler said. Made by compileProgram when a stage
// prepares a production; dies with it.
struct CompiledProgram {
    GlShader vertex_shader;
    GlShader fragment_shader;
    GlProgram gl_program;
    bool linked = false;
    UniformLocations locations;
    // Per declared uniform of the record, in its order; -1 when the linked program has no
    // active float uniform of that name, and every setter skips -1.
    std::vector<GLint> uniform_locations;
    GLint vp_location = -1; // the full-screen quad's vertex attribute
    GLuint matrices_block_index = GL_INVALID_INDEX;
    std::string resolved_fragment_source; // what was compiled
    // "Compilation successful." or the last compiler message, plus any linker message.
    std::string compile_log;
    // Each stage's status and log, and their messages traced to file and line.
    CompileResult compile_result;
};

// Whether this platform compiles a program that no effect draws with. The desktop does, so
// that every program's compiler messages show; the browser does not, since such a program
// is an include library, written without a "#version" line, which the browser's shader
// rule cannot take on its own: its text reaches the browser inside its includers.
bool compilesUndrawnPrograms();

// Compiles and links `program`. `includes` is the collection that include lines are
// resolved against; none resolves nothing. Without a GL context: nothing, not linked.
CompiledProgram compileProgram(const ShaderProgram& program, const ShaderList* includes = nullptr);

// Looks up the uniforms of `compiled` anew for `program`'s declared uniforms (a program
// that takes over another's compiled objects declares its own).
void locateUniforms(CompiledProgram& compiled, const ShaderProgram& program);

} // namespace beatline
