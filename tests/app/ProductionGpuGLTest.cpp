/*
 * Checks that the GPU preparation of a production builds GL objects only after reading, with a GL
 * context current. A package is made in memory from three fragment programs, one of them only an
 * include line, one PNG and two chained effects. It is then read back and passed to prepareGpu.
 * One test checks compile results, include resolution, framebuffer and vertex setup, and that
 * warmUp draws each effect once. The other prepares the same bytes again with the previous Demo
 * and ProductionGpu as the shown production, to see which textures are reused and which are
 * decoded anew.
 */
#include "app/ProductionGpu.h"
#include "content/WholeFile.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Shaders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// The same path names the green program and is the target of main.frag's include.
constexpr const char* kGreen = "resources/green.frag";

void addProgram(Demo& demo, const std::string& file, const std::string& text) {
    demo.shaders.push_back(std::make_unique<ShaderProgram>());
    demo.shaders.back()->fragment_shader_filename = file;
    demo.shaders.back()->fragment_shader_source = text;
}

// Three programs, the last made of the second by an include line; one image; an effect
// over the image and an effect that takes the first as its input.
std::vector<uint8_t> samplePackage() {
    Demo demo;
    addProgram(demo, "resources/image.frag", std::string(test::kFragmentPrelude) + R"(
uniform sampler2D tex;
uniform vec2 resolution;
void main() { fragColor = texture(tex, gl_FragCoord.xy / resolution); }
)");
    addProgram(demo, kGreen,
               std::string(test::kFragmentPrelude) +
                   "void main() { fragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    addProgram(demo, "resources/main.frag", std::string("#include \"") + kGreen + "\"\n");
    const std::vector<uint8_t> png = readFileBytes(test::testdata("images/Minduka_Present_Blue_Pack.png"));
    demo.textures.push_back(std::make_unique<Texture>("resources/present.png", png.data(), png.size()));
    // Effects refer to programs and textures by pointer into the vectors, so the push order above
    // fixes which index each one is.
    demo.effects.push_back(std::make_unique<Effect>("present", demo.shaders[0].get(), demo.textures[0].get(),
                                                    nullptr, false, false));
    // This effect takes the present effect as its input and draws with the include-only program.
    demo.effects.push_back(std::make_unique<Effect>("main", demo.shaders[2].get(), nullptr,
                                                    demo.effects[0].get(), false, false));
    PackageOut out;
    demo.toBinary(out);
    return out.bytes;
}

TEST(ProductionGpuGL, PreparationCompilesWithIncludesAndWarmUpDrawsEveryEffectOnce) {
    const std::vector<uint8_t> bytes = samplePackage(); // made without GL: nothing compiled
    test::GlContext gl;
    const test::LogCapture readLog;
    // The Demo is read back from the bytes alone, so nothing from samplePackage's own objects
    // carries over.
    PackageIn in(bytes);
    Demo demo(in, LoadingProgress());
    EXPECT_EQ(readLog.records(), std::vector<test::LogRecord>{})
        << "reading a sound production prints nothing";

    // If reading had compiled anything, name 1 would be a program in this fresh context.
    EXPECT_EQ(glIsProgram(1), GL_FALSE) << "reading compiles nothing, though a context is current";

    const test::LogCapture prepareLog;
    ReloadResult none;
    // A null shown production means there is nothing to take over. `none` collects whatever was
    // kept from a last good version.
    const ProductionGpu gpu = prepareGpu(demo, gl.display(), nullptr, none);
    const PreparedEffects& effects = gpu.effects;
    EXPECT_EQ(prepareLog.records(), std::vector<test::LogRecord>{});
    EXPECT_EQ(gpu.textures[0].width, 128) << "the image is decoded";
    for (const CompiledProgram& program : gpu.programs)
        EXPECT_TRUE(program.linked) << program.compile_log;
    const CompiledProgram& main = gpu.programs[2];
    EXPECT_EQ(main.resolved_fragment_source, demo.shaders[1]->fragment_shader_source + "\n");
    EXPECT_EQ(main.compile_log, "Compilation successful.");
    EXPECT_TRUE(glIsFramebuffer(effects.all()[1]->framebuffer.get()));
    GLint enabled = 0;
    // The vertex attribute is enabled in the effect's own quad vertex array, so that array must be
    // bound before it is queried.
    glBindVertexArray(effects.all()[1]->quad_vertex_array.get());
    glGetVertexAttribiv(GLuint(main.vp_location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);

    // Two full-window quads pass every pixel once each; the later one, opaque green, shows.
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    effects.warmUp(gl.frame());
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    // If either effect were skipped or drawn twice, the sample count would differ from exactly two
    // passes over the window.
    EXPECT_EQ(samples, 2u * GLuint(gl.width() * gl.height()));
    EXPECT_EQ(test::GlContext::pixelAt(7, 7), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An edit that leaves an image alone costs no decoding: the reload takes over the shown
// texture. An image whose bytes changed is decoded anew.
TEST(ProductionGpuGL, AReloadDecodesOnlyTheImagesThatChanged) {
    const std::vector<uint8_t> bytes = samplePackage();
    test::GlContext gl;
    // Each call reads a separate Demo from the same bytes, so shown, same and changed have equal
    // content but distinct objects.
    const auto read = [&] {
        PackageIn in(bytes);
        return std::make_unique<Demo>(in, LoadingProgress());
    };
    std::unique_ptr<Demo> shown = read();
    ReloadResult none;
    ProductionGpu shownGpu = prepareGpu(*shown, gl.display(), nullptr, none);
    const GLuint decoded = shownGpu.textures[0].texture.get();

    std::unique_ptr<Demo> same = read();
    ShownProduction before{*shown, shownGpu};
    ProductionGpu sameGpu = prepareGpu(*same, gl.display(), &before, none);
    // The image bytes are unchanged, so the texture name decoded for the shown production is
    // reused rather than decoded again.
    EXPECT_EQ(sameGpu.textures[0].texture.get(), decoded);
    EXPECT_EQ(sameGpu.textures[0].width, 128);

    std::unique_ptr<Demo> changed = read();
    const std::vector<uint8_t> other = readFileBytes(test::testdata("images/checker_bilevel.png"));
    // Only the image bytes differ from the package, which is what makes this texture be decoded
    // again.
    changed->textures[0]->image = std::make_unique<ByteBuffer>(other);
    // The previous production is now the one that took over the texture, so the comparison is
    // against bytes that are really on screen.
    ShownProduction edited{*same, sameGpu};
    const ProductionGpu changedGpu = prepareGpu(*changed, gl.display(), &edited, none);
    EXPECT_NE(changedGpu.textures[0].texture.get(), 0u);
    EXPECT_NE(changedGpu.textures[0].texture.get(), decoded);
    // The changed image decoded, so no file fell back to its last good version. The same
    // ReloadResult was passed to all three preparations.
    EXPECT_TRUE(none.kept_last_good.empty());
}

} // namespace
