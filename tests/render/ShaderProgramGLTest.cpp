/*
 * Exercises shader compilation against a live GL context: include lines resolved against the other
 * programs of a list, uniform and attribute lookup after a link, and what is logged and kept when
 * compiling or linking fails. Each test builds ShaderProgram records and hands them to
 * compileProgram, directly or through the test helpers. It then checks the returned
 * CompiledProgram through its own fields and by asking GL about the same objects. Log output is
 * captured around the compiles so the error and warning lines can be compared with the kept
 * compile log.
 */
#include "content/WholeFile.h"
#include "render/CompiledProgram.h"
#include "render/ShaderProgram.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Shaders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// A real third-party shader in the old style; the including program adapts it.
const std::string kBackground = "resources/background.frag";
// The three filenames form a chain: main includes the adapter, and the adapter defines
// gl_FragColor as fragColor before including the background.
const std::string kAdapter = "resources/adapter.frag";
const std::string kMain = "resources/main.frag";

// Builds one include line with its trailing newline, in exactly the form the resolved-text checks
// search for.
std::string include(const std::string& file) {
    return "#include \"" + file + "\"\n";
}

// The background's text comes from test data. The adapter's text renames gl_FragColor and then
// includes it. Any other filename gets the fragment prelude followed by an include of the adapter.
std::string textOf(const std::string& file) {
    if (file == kBackground) return readWholeFile(test::testdata("shaders/background.frag").string());
    if (file == kAdapter) return "#define gl_FragColor fragColor\n" + include(kBackground);
    return std::string(test::kFragmentPrelude) + include(kAdapter);
}

// Programs are listed in the order they are pushed into the ShaderList, and only the last one's
// compile is judged.
struct IncludeCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> programs; // fragment filename and text, collection order
    bool links;
    // The leftOver line must appear exactly once, so a case fails if that line was resolved or if
    // it was duplicated.
    std::string leftOver; // a line that stays in the last program's resolved text
};

// The cases trace one pass over the list in collection order, replacing a program's include line
// with its text when that program's turn comes. With adapter, background, main, the adapter's text
// brings in the background's include before the background's turn, so both resolve. With
// background first, that include arrives after its turn and stays.
std::vector<IncludeCase> includeCases() {
    const std::string prelude = test::kFragmentPrelude;
    return {
        {"each include resolved in its turn",
         {{kAdapter, textOf(kAdapter)}, {kBackground, textOf(kBackground)}, {kMain, textOf(kMain)}},
         true,
         ""},
        {"an include brought in after its program's turn stays",
         {{kBackground, textOf(kBackground)}, {kAdapter, textOf(kAdapter)}, {kMain, textOf(kMain)}},
         false,
         include(kBackground)},
        {"an included text naming the includer stays",
         {{kAdapter, include(kMain)}, {kMain, prelude + include(kAdapter)}},
         false,
         include(kMain)},
        {"a program including itself keeps the line",
         {{kBackground, textOf(kBackground)}, {kMain, prelude + include(kMain)}},
         false,
         include(kMain)},
        {"only the first of two equal lines is replaced",
         {{kBackground, textOf(kBackground)},
          {kMain,
           prelude + "#define gl_FragColor fragColor\n" + include(kBackground) + include(kBackground)}},
         false,
         include(kBackground)},
        {"a line naming no program stays",
         {{kMain, prelude + include("resources/nowhere.frag")}},
         false,
         include("resources/nowhere.frag")},
    };
}

TEST(ShaderProgramGL, IncludesResolveInCollectionOrder) {
    test::GlContext gl;
    // One GL context serves all cases, and SCOPED_TRACE tags any failure with the case's
    // description.
    for (const IncludeCase& c : includeCases()) {
        SCOPED_TRACE(c.what);
        ShaderList programs;
        for (const auto& [file, text] : c.programs) {
            // Only the filename and fragment text are set, so each program keeps its default
            // vertex text. Every record is pushed before any compile, so each compile sees the
            // whole list.
            programs.push_back(std::make_unique<ShaderProgram>());
            programs.back()->fragment_shader_filename = file;
            programs.back()->fragment_shader_source = text;
        }
        // Capture begins after the records are built, so the records collected are those printed
        // during the compiles.
        const test::LogCapture log;
        std::vector<CompiledProgram> compiled;
        for (const auto& program : programs)
            compiled.push_back(compileProgram(*program, &programs));
        const std::vector<std::string> errors = log.texts(LogLevel::Error, "render");

        const CompiledProgram& last = compiled.back();
        GLint linked = GL_FALSE;
        // The link status is read back from GL as well as from the kept flag, so the two must
        // agree.
        glGetProgramiv(last.gl_program.get(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked == GL_TRUE, c.links) << last.compile_log;
        EXPECT_EQ(last.linked, c.links);
        if (c.links) {
            EXPECT_EQ(last.compile_log, "Compilation successful.");
            // A name from the background's test-data text must appear in the resolved text, and no
            // include line may remain.
            EXPECT_NE(last.resolved_fragment_source.find("curvSpeed"), std::string::npos);
            EXPECT_EQ(last.resolved_fragment_source.find("#include"), std::string::npos);
        } else {
            const std::string& text = last.resolved_fragment_source;
            const size_t at = text.find(c.leftOver);
            EXPECT_NE(at, std::string::npos) << text;
            // Searching again from one past the first hit checks that the line occurs only once.
            // In the equal-lines case this shows that the first of the two lines was replaced.
            EXPECT_EQ(text.find(c.leftOver, at + 1), std::string::npos) << "exactly one line stays";
            // A failed link must append a LINKER ERROR line to the kept log, and the last error
            // logged under render must be that same message.
            EXPECT_NE(last.compile_log.find("\nLINKER ERROR: "), std::string::npos) << last.compile_log;
            ASSERT_FALSE(errors.empty()) << testing::PrintToString(log.records());
            EXPECT_TRUE(errors.back().starts_with("LINKER ERROR: ")) << errors.back();
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// A successful link must fill the fixed-name locations, the per-definition float locations and the
// matrices block, and locating again must rebind the block.
TEST(ShaderProgramGL, LocatesEveryUniformOncePerLink) {
    test::GlContext gl;
    const std::string fragment = std::string(test::kFragmentPrelude) + R"(
uniform float beat;
uniform vec2 iTime2;
uniform int sound;
uniform sampler2D tex;
uniform sampler2D tex1;
uniform sampler2D tex15;
uniform vec2 resolution;
uniform sampler2D sound_texture;
uniform float speed;
uniform int mode;
uniform MatricesBlock { mat4 joints[2]; };
void main() {
    vec4 sampled = texture(tex, vec2(0.0)) + texture(tex1, vec2(0.0)) + texture(tex15, vec2(0.0)) +
                   texture(sound_texture, vec2(0.0));
    fragColor = sampled + vec4(beat + iTime2.x + float(sound + mode) + resolution.x + speed) + joints[1][0];
}
)";
    auto record = std::make_unique<ShaderProgram>();
    record->fragment_shader_source = fragment;
    // These are a float the shader declares, an int it declares and a name it lacks. Their
    // locations land at indices 0, 1 and 2 of uniform_locations.
    for (const char* name : {"speed", "mode", "absent"}) {
        record->uniform_defs.push_back(std::make_unique<UniformDef>());
        record->uniform_defs.back()->name = name;
    }
    const test::LogCapture log;
    test::Program program = test::compiled(std::move(record));
    // The records are copied right after the compile, so the warning check below sees only what
    // compiling printed.
    const std::vector<test::LogRecord> records = log.records();
    ASSERT_TRUE(program->linked) << program->compile_log;
    EXPECT_EQ(program->compile_log, "Compilation successful.");

    const GLuint name = program->gl_program.get();
    const UniformLocations& at = program->locations;
    EXPECT_EQ(at.beat, glGetUniformLocation(name, "beat"));
    EXPECT_NE(at.beat, -1);
    EXPECT_NE(at.iTime2, -1);
    EXPECT_NE(at.sound, -1);
    EXPECT_NE(at.sound_texture, -1);
    EXPECT_NE(at.resolution, -1);
    EXPECT_EQ(at.tex[15], glGetUniformLocation(name, "tex15"));
    EXPECT_NE(at.tex[0], -1);
    EXPECT_NE(at.tex[1], -1);
    // No tex3 is declared, so that slot stays at -1 while tex0, tex1 and tex15 are found.
    EXPECT_EQ(at.tex[3], -1);
    EXPECT_EQ(at.camera_position, -1);
    EXPECT_EQ(at.uTag, -1);
    EXPECT_EQ(at.emissive_factor, -1);
    EXPECT_EQ(program->vp_location, glGetAttribLocation(name, "vp"));
    EXPECT_NE(program->vp_location, -1);

    EXPECT_EQ(program->uniform_locations[0], glGetUniformLocation(name, "speed"));
    EXPECT_NE(program->uniform_locations[0], -1);
    EXPECT_EQ(program->uniform_locations[1], -1) << "an int uniform is never set as a float";
    const test::LogRecord notAFloat = {LogLevel::Warning, "render",
                                       "Uniform \"mode\" of resources/untitled.frag is not a float; its "
                                       "definition sets nothing"};
    // Only the int definition warns. The absent name also gets -1, but silently, since this list
    // holds the mode line alone.
    EXPECT_EQ(records, std::vector<test::LogRecord>{notAFloat});
    EXPECT_EQ(program->uniform_locations[2], -1);

    // The joint-matrix block is bound to binding point 0 at every link.
    ASSERT_NE(program->matrices_block_index, GL_INVALID_INDEX);
    // The block is moved to binding point 3 by hand. Calling locateUniforms again must put it back
    // at 0 and repeat the int warning exactly once.
    glUniformBlockBinding(name, program->matrices_block_index, 3);
    const test::LogCapture relocated;
    locateUniforms(program.compiled, *program.record);
    EXPECT_EQ(relocated.records(), std::vector<test::LogRecord>{notAFloat}) << "and no GL error";
    GLint binding = -1;
    glGetActiveUniformBlockiv(name, program->matrices_block_index, GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(binding, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A compiler error makes the link fail as well. Both messages are kept joined by a newline, each
// is logged as its own error line, and every location stays at its not-found value.
TEST(ShaderProgramGL, FailedLinkKeepsBothMessagesAndLocatesNothing) {
    test::GlContext gl;
    const test::LogCapture log;
    auto program = test::programWith("resources/broken.frag",
                                     "#version 150\nuniform float beat;\nvoid main() { undefined(beat); }\n");
    const std::vector<std::string> errors = log.texts(LogLevel::Error, "render");
    EXPECT_FALSE(program->linked);
    EXPECT_NE(program->compile_log.find("undefined"), std::string::npos) << program->compile_log;
    EXPECT_NE(program->compile_log.find("\nLINKER ERROR: "), std::string::npos) << program->compile_log;
    // The compiler's and the linker's messages are printed as they are kept.
    ASSERT_EQ(errors.size(), log.records().size()) << testing::PrintToString(log.records());
    ASSERT_GE(errors.size(), 2u);
    EXPECT_TRUE(errors.back().starts_with("LINKER ERROR: ")) << errors.back();
    // The last two logged errors, rejoined with a newline, must equal the whole compile log. So
    // the log holds only the compiler message followed by the linker message.
    EXPECT_EQ(errors[errors.size() - 2] + "\n" + errors.back(), program->compile_log);
    EXPECT_EQ(program->locations.beat, -1);
    EXPECT_EQ(program->vp_location, -1);
    EXPECT_EQ(program->matrices_block_index, GL_INVALID_INDEX);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "lookups on an unlinked program raise no GL error";
}

// A log longer than the player prints is kept whole in the compile result, every line
// traced, while the player prints and keeps its first 1023 bytes as before.
TEST(ShaderProgramGL, ALongLogIsKeptWholeAndThePlayerPrintsItsStart) {
    test::GlContext gl;
    std::string text = "#version 150\nout vec4 fragColor;\nvoid main() {\n";
    // Each faulty line names a different undeclared variable, so the driver's fragment log grows
    // with every fault. It is asserted to pass 2048 bytes.
    constexpr int kFaults = 60;
    for (int i = 0; i < kFaults; ++i)
        text += "  float a" + std::to_string(i) + " = undeclared" + std::to_string(i) + ";\n";
    text += "  fragColor = vec4(1.0);\n}\n";
    const test::LogCapture log;
    auto program = test::programWith("resources/long.frag", text);
    const StepResult& fragment = program->compile_result.fragment;
    ASSERT_FALSE(fragment.ok);
    ASSERT_GT(fragment.log.size(), 2048u) << fragment.log;
    EXPECT_EQ(program->compile_log.substr(0, 1023), fragment.log.substr(0, 1023));
    EXPECT_EQ(log.texts(LogLevel::Error, "render").front(), fragment.log.substr(0, 1023));
    ASSERT_FALSE(fragment.messages.empty());
    const CompileMessage& last = fragment.messages.back();
    EXPECT_EQ(last.file, "resources/long.frag");
    EXPECT_EQ(last.line, 3 + kFaults) << last.text;
    EXPECT_NE(last.body.find("undeclared" + std::to_string(kFaults - 1)), std::string::npos) << last.body;
}

// Building a record logs nothing. Compiling it twice gives a new GL program, and overwriting the
// result releases the first compile's objects.
TEST(ShaderProgramGL, DefaultProgramCompilesOnlyOnceItHasAFragmentText) {
    test::GlContext gl;
    const test::LogCapture log;
    ShaderProgram program;
    EXPECT_EQ(log.records(), std::vector<test::LogRecord>{}) << "an empty fragment text is not compiled";

    program.fragment_shader_source =
        std::string(test::kFragmentPrelude) + "void main() { fragColor = vec4(1.0); }\n";
    CompiledProgram compiled = compileProgram(program);
    ASSERT_TRUE(compiled.linked) << compiled.compile_log;
    const GLuint first = compiled.gl_program.get();
    const GLuint firstShader = compiled.fragment_shader.get();
    // Assigning the new result over the old one is what frees the first program and shader, which
    // glIsProgram and glIsShader then report as gone.
    compiled = compileProgram(program);
    EXPECT_TRUE(compiled.linked);
    EXPECT_NE(compiled.gl_program.get(), first);
    EXPECT_FALSE(glIsProgram(first)) << "a replaced compile's objects are deleted";
    EXPECT_FALSE(glIsShader(firstShader));
}

} // namespace
