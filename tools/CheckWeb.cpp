/*
 * Builds the findings of `check --web`. For each program the production draws with, its vertex and
 * fragment texts are converted to GLSL ES by toGlslEs, and the converted text is fed on stdin to
 * the validator program. A conversion refusal becomes a web error at once. When the validator
 * exits nonzero, its output is split into compile messages, each mapped back through the converted
 * source's line table to a file and line. A negative run status means the validator could not run:
 * from then on only conversions are tried, and one warning ends the list.
 */
#include "tools/CheckWeb.h"
#include "tools/Subprocess.h"

#include "content/Latin1.h"
#include "render/GlslEs.h"

#include <algorithm>

namespace beatline::tool {

namespace {

// One shader of a program as the conversion takes it: its stage, the stage's name for the
// validator's -S option, its file, and its desktop text with the line table that ties each line to
// a file.
struct ShaderText {
    ShaderStage stage;
    const char* stageName; // as glslangValidator's -S takes it
    std::string file;
    ResolvedSource desktop;
};

// The vertex text is taken as it stands with its own lines. The fragment text first has its
// includes resolved against the other programs, so a validator line number can lead back to the
// included file it came from.
std::vector<ShaderText> shadersOf(const ShaderProgram& program, const ShaderList& programs) {
    return {{ShaderStage::Vertex,
             "vert",
             program.vertex_shader_filename,
             {program.vertex_shader_source,
              linesOf(program.vertex_shader_filename, program.vertex_shader_source)}},
            {ShaderStage::Fragment, "frag", program.fragment_shader_filename,
             resolveIncludesWithLines(program.fragment_shader_source, program.fragment_shader_filename,
                                      programs, &program)}};
}

// Object and message are turned from Latin-1 into UTF-8, because Finding texts are UTF-8.
Finding webError(const std::string& object, const std::string& message) {
    return {FindingSeverity::Error, FindingKind::Web, latin1ToUtf8(object), latin1ToUtf8(message)};
}

} // namespace

std::vector<Finding> browserFindings(const Demo& demo, const std::string& validator) {
    std::vector<Finding> findings;
    bool validatorMissing = false;
    // A vertex shader shared by many programs is looked at once.
    std::vector<std::string> seenVertexFiles;
    for (const auto& program : demo.shaders) {
        if (!demo.drawsWith(*program)) continue; // a library: the browser sees it only inside its includers
        for (const ShaderText& shader : shadersOf(*program, demo.shaders)) {
            // Only the vertex stage is deduplicated, keyed by file name; each drawing program's
            // fragment shader is always validated.
            if (shader.stage == ShaderStage::Vertex) {
                if (std::find(seenVertexFiles.begin(), seenVertexFiles.end(), shader.file) !=
                    seenVertexFiles.end())
                    continue;
                seenVertexFiles.push_back(shader.file);
            }
            const GlslEsShader es = toGlslEs(shader.desktop, shader.stage, shader.file);
            if (!es.ok) {
                findings.push_back(webError("", es.refusal));
                continue;
            }
            // After a failed launch, conversion refusals are still collected, but the validator is
            // not started again.
            if (validatorMissing) continue;
            const CapturedRun run =
                runCaptured({validator, "--stdin", "-S", shader.stageName}, es.source.text);
            // A negative status means the validator did not run at all, not that the shader
            // failed.
            if (run.status < 0) {
                validatorMissing = true;
                continue;
            }
            if (run.status == 0) continue;
            for (const CompileMessage& message : compileMessages(run.output, es.source.lines, false)) {
                // glslang's summary lines name no line; "compilation terminated" follows the real error.
                if (message.file.empty() || message.body.find("compilation terminated") != std::string::npos)
                    continue;
                // The object reads as file:line, for example resources/a.frag:12.
                findings.push_back(webError(message.file + ":" + std::to_string(message.line),
                                            "the browser refuses: " + message.body));
            }
        }
    }
    if (validatorMissing)
        findings.push_back({FindingSeverity::Warning, FindingKind::Web, "",
                            validator + " is not installed: shaders were not validated as GLSL ES 3.00 "
                                        "(Debian's glslang-tools)"});
    return findings;
}

} // namespace beatline::tool
