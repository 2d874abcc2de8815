/*
 * Tests Scene's shadow target, which is made on demand. Parsing a scene creates no GL objects. The
 * first ensureShadowTarget call builds a depth-only framebuffer of shadow_width x shadow_height
 * and restores the caller's texture and framebuffer bindings. Later calls keep that framebuffer.
 * An incomplete framebuffer is logged but still kept.
 */
#include "content/Json.h"
#include "scene/Scene.h"

#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace beatline;
using test::GlContext;

namespace {

// Reads one integer piece of GL state, starting from 0 in case the query writes nothing.
GLint integerOf(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

TEST(SceneGL, ReadingMakesNoShadowTargetTheFirstDrawDoes) {
    GlContext gl;
    // A scene with only a name and an empty camera, parsed without side files.
    Scene scene(Json::parse(R"({"name": "s", "camera": {}})"), SideFiles::none());
    EXPECT_FALSE(scene.shadow_framebuffer);
    EXPECT_FALSE(scene.shadow_depth_texture);

    // A small map keeps the test light; the player's is 8192 x 8192.
    scene.shadow_width = 64;
    scene.shadow_height = 32;
    // Other objects are bound first so the test can check they are still bound afterwards.
    GLuint otherTexture = 0, otherFramebuffer = 0;
    glGenTextures(1, &otherTexture);
    glBindTexture(GL_TEXTURE_2D, otherTexture);
    glGenFramebuffers(1, &otherFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, otherFramebuffer);

    {
        const test::LogCapture log;
        scene.ensureShadowTarget();
        // An empty capture means no framebuffer status error was printed.
        EXPECT_TRUE(log.empty()) << log.stdoutText(); // no "FB Error!"
    }
    ASSERT_TRUE(scene.shadow_framebuffer);
    ASSERT_TRUE(scene.shadow_depth_texture);
    // Made in the middle of drawing, it leaves the caller's bindings alone.
    EXPECT_EQ(GLuint(integerOf(GL_FRAMEBUFFER_BINDING)), otherFramebuffer);
    EXPECT_EQ(GLuint(integerOf(GL_TEXTURE_BINDING_2D)), otherTexture);

    glBindFramebuffer(GL_FRAMEBUFFER, scene.shadow_framebuffer.get());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint attached = 0, type = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    EXPECT_EQ(GLuint(attached), scene.shadow_depth_texture.get());
    EXPECT_EQ(type, GL_TEXTURE);
    // A depth-only target has no colour buffer to draw to or read from.
    EXPECT_EQ(integerOf(GL_DRAW_BUFFER), GL_NONE);
    EXPECT_EQ(integerOf(GL_READ_BUFFER), GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    glBindTexture(GL_TEXTURE_2D, scene.shadow_depth_texture.get());
    GLint width = 0, height = 0, format = 0, filter = 0, wrap = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &format);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    // Nonzero depth bits show the storage is a depth format.
    EXPECT_GT(format, 0); // a depth texture
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(wrap, GL_REPEAT);

    // Only the first use makes it.
    const GLuint framebuffer = scene.shadow_framebuffer.get();
    // A second call must not rebuild the target, so the framebuffer name stays the same.
    scene.ensureShadowTarget();
    EXPECT_EQ(scene.shadow_framebuffer.get(), framebuffer);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &otherTexture);
    glDeleteFramebuffers(1, &otherFramebuffer);
}

TEST(SceneGL, AnIncompleteShadowTargetIsReportedAndKept) {
    GlContext gl;
    Scene scene;
    // A zero-sized depth texture leaves the framebuffer incomplete.
    scene.shadow_width = 0;
    scene.shadow_height = 0;
    std::string out;
    {
        const test::LogCapture log;
        scene.ensureShadowTarget();
        out = log.stdoutText();
    }
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the prefix.
    EXPECT_EQ(out.rfind("FB Error! Status: 0x", 0), 0u) << out;
    // The framebuffer is kept even though it is incomplete.
    EXPECT_TRUE(scene.shadow_framebuffer);
    // Drains the GL errors the zero-sized target may raise; this test does not check them.
    while (glGetError() != GL_NO_ERROR) {
    }
}

} // namespace
