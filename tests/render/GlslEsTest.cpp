/*
 * Checks toGlslEs, which rewrites desktop GLSL into GLSL ES 3.00 for the browser and keeps a
 * file-and-line entry for every output line. convert pairs the text with a line table from linesOf
 * under the name shader.frag, and reports refusals under the resources path. splitAdded cuts out
 * the one line inserted after the version line, so the rest of the output can be compared exactly.
 * The tests cover the rewrites, the line mapping, ES sources taken as they are, and refusals.
 */
#include "render/GlslEs.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

GlslEsShader convert(const std::string& text, ShaderStage stage) {
    return toGlslEs({text, linesOf("shader.frag", text)}, stage, "resources/shader.frag");
}

// The ES text with the added line (the one after the version line) shown as "@", and that line.
std::pair<std::string, std::string> splitAdded(const std::string& text) {
    // Takes the line after the ES version line, up to the next newline, as the added line and puts
    // "@" in its place.
    const size_t version = text.find("#version 300 es\n");
    const size_t start = text.find('\n', version) + 1;
    const size_t end = text.find('\n', start);
    return {text.substr(0, start) + "@" + text.substr(end), text.substr(start, end - start)};
}

TEST(GlslEs, TurnsDesktopShadersIntoEs300) {
    struct Case {
        const char* name;
        ShaderStage stage;
        const char* desktop;
        const char* es; // "@" stands for the added line
        bool declaresFragColor;
    };
    // Each case shows one rewrite. The version line becomes "300 es". texture2D and texture2DLod
    // become texture and textureLod, but only as whole names. gl_FragColor becomes
    // beatline_FragColor, and that output is declared only when the shader has no output of its
    // own. Comments ahead of the version line stay where they are.
    const Case cases[] = {
        {"core fragment", ShaderStage::Fragment,
         "#version 150\nuniform sampler2D tex;\nout vec4 c;\nvoid main() { c = texture(tex, vec2(0.5)); }\n",
         "#version 300 es\n@\nuniform sampler2D tex;\nout vec4 c;\nvoid main() { c = texture(tex, "
         "vec2(0.5)); }\n",
         false},
        {"profile word and renamed calls", ShaderStage::Fragment,
         "#version 330 core\nvoid main() { c = texture2D(t, p) + texture2DLod(t, p, 0.0) + mytexture2D(p); "
         "}\n",
         "#version 300 es\n@\nvoid main() { c = texture(t, p) + textureLod(t, p, 0.0) + mytexture2D(p); }\n",
         false},
        {"gl_FragColor", ShaderStage::Fragment,
         "#version 150\nvoid main() {\n    gl_FragColor = vec4(1.0);\n}\n",
         "#version 300 es\n@\nvoid main() {\n    beatline_FragColor = vec4(1.0);\n}\n", true},
        {"an output of its own, gl_FragColor only where the preprocessor drops it", ShaderStage::Fragment,
         "#version 150\nlayout(location = 0) out vec4 colour;\n#ifndef INCLUDED\nvoid main() { gl_FragColor "
         "= "
         "vec4(1.0); }\n#endif\n",
         "#version 300 es\n@\nlayout(location = 0) out vec4 colour;\n#ifndef INCLUDED\nvoid main() { "
         "beatline_FragColor = vec4(1.0); }\n#endif\n",
         false},
        {"comments before the version", ShaderStage::Vertex,
         "// header\n/* block\n   comment */\n  #  version 140\nin vec3 vp;\nvoid main() { gl_Position = "
         "vec4(vp, 1.0); }",
         "// header\n/* block\n   comment */\n#version 300 es\n@\nin vec3 vp;\nvoid main() { gl_Position = "
         "vec4(vp, 1.0); }\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlslEsShader shader = convert(c.desktop, c.stage);
        ASSERT_TRUE(shader.ok) << shader.refusal;
        const auto [text, added] = splitAdded(shader.source.text);
        EXPECT_EQ(text, c.es);
        EXPECT_NE(added.find("precision highp float;"), std::string::npos);
        EXPECT_NE(added.find("precision highp sampler2DShadow;"), std::string::npos);
        // The fragment output must be declared in exactly the cases marked for it.
        EXPECT_EQ(added.find("out highp vec4 beatline_FragColor;") != std::string::npos, c.declaresFragColor);
    }
}

// A compiler message about an ES line still names the desktop file and line.
TEST(GlslEs, LinesTraceBackToTheDesktopText) {
    // Four desktop lines, the third mapped to another file. The inserted ES line takes the version
    // line's entry, so the output has five entries, with main.frag 2 appearing twice.
    const ResolvedSource desktop{"// a\n#version 150\nout vec4 c;\nvoid main() {}\n",
                                 {{"main.frag", 1}, {"main.frag", 2}, {"lib.frag", 7}, {"main.frag", 4}}};
    const GlslEsShader shader = toGlslEs(desktop, ShaderStage::Fragment, "main.frag");
    ASSERT_TRUE(shader.ok);
    const std::vector<std::pair<std::string, int>> expected = {
        {"main.frag", 1}, {"main.frag", 2}, {"main.frag", 2}, {"lib.frag", 7}, {"main.frag", 4}};
    ASSERT_EQ(shader.source.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shader.source.lines[i].file, expected[i].first) << "line " << i + 1;
        EXPECT_EQ(shader.source.lines[i].line, expected[i].second) << "line " << i + 1;
    }
}

TEST(GlslEs, TakesEsAsItIsAndRefusesTheOldLanguage) {
    const std::string es =
        "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const GlslEsShader kept = convert(es, ShaderStage::Fragment);
    EXPECT_TRUE(kept.ok);
    // An ES 300 source comes back byte for byte, with no line added.
    EXPECT_EQ(kept.source.text, es);

    struct Case {
        const char* desktop;
        const char* reason;
    };
    // Refused inputs: sources with no version line, with version 120, or with an ES version other
    // than 300. Each message starts with the resources path and a fixed reason, and mentions
    // version 150.
    const Case refused[] = {
        {"void main() {\n    gl_FragColor = vec4(1.0);\n}\n", "it has no \"#version\" line"},
        {"// only a comment\n", "it has no \"#version\" line"},
        {"#version 120\nvarying vec2 uv;\nvoid main() { gl_FragColor = vec4(uv, 0.0, 1.0); }\n",
         "it is \"#version 120\""},
        {"#version 310 es\nvoid main() {}\n", "it is \"#version 310 es\""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.desktop);
        const GlslEsShader shader = convert(c.desktop, ShaderStage::Fragment);
        EXPECT_FALSE(shader.ok);
        EXPECT_EQ(shader.refusal.rfind(
                      "resources/shader.frag: the browser cannot take it: " + std::string(c.reason), 0),
                  0u)
            << shader.refusal;
        EXPECT_NE(shader.refusal.find("\"#version 150\""), std::string::npos) << shader.refusal;
    }
}

} // namespace
