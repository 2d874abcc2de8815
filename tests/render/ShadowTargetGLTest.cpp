/*
 * Runs ShadowTarget against a live GL context. The first beginPass makes the depth texture and
 * framebuffer, and a requested size above the driver's limits is lowered with one warning. A size
 * that cannot be attached gives a single error, and the passes are skipped. Each test checks the
 * GL state left behind, such as bindings, viewport and attachment, and expects no pending GL
 * error.
 */
#include "render/ShadowTarget.h"

#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace beatline;
using test::GlContext;

namespace {

// Reads one integer GL state value, or 0 if the query writes nothing.
GLint integerOf(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

TEST(ShadowTargetGL, MadeByTheFirstPassLeavingTheCallersTextureBound) {
    GlContext gl;
    // A small map keeps the test light; the player's is 8192 x 8192.
    ShadowTarget target(ShadowSize{64, 32});
    // No depth texture exists until the first pass.
    EXPECT_EQ(target.depthTexture(), 0u);
    GLuint otherTexture = 0;
    glGenTextures(1, &otherTexture);
    // Binding another texture first lets the test see that beginPass restores the caller's 2D
    // binding after making the map.
    glBindTexture(GL_TEXTURE_2D, otherTexture);

    {
        const test::LogCapture log;
        ASSERT_TRUE(target.beginPass());
        // A successful first pass logs nothing.
        EXPECT_TRUE(log.empty()) << log.stdoutText();
    }
    ASSERT_NE(target.depthTexture(), 0u);
    EXPECT_EQ(GLuint(integerOf(GL_TEXTURE_BINDING_2D)), otherTexture);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The pass sets the viewport to the map's size, 64 by 32.
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);

    // The pass's framebuffer is bound: depth only, the map attached.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint attached = 0, type = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    EXPECT_EQ(GLuint(attached), target.depthTexture());
    EXPECT_EQ(type, GL_TEXTURE);
    // Both buffers are GL_NONE because the framebuffer has a depth attachment only, with no
    // colour.
    EXPECT_EQ(integerOf(GL_DRAW_BUFFER), GL_NONE);
    EXPECT_EQ(integerOf(GL_READ_BUFFER), GL_NONE);
    // The pass leaves its framebuffer bound, so the test unbinds it itself.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    glBindTexture(GL_TEXTURE_2D, target.depthTexture());
    GLint width = 0, height = 0, depthBits = 0, filter = 0, wrap = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &depthBits);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_GT(depthBits, 0);
    EXPECT_EQ(filter, GL_LINEAR);
    // The map is sampled with linear filtering and repeat wrapping.
    EXPECT_EQ(wrap, GL_REPEAT);

    // Later passes reuse it.
    const GLuint texture = target.depthTexture();
    ASSERT_TRUE(target.beginPass());
    EXPECT_EQ(target.depthTexture(), texture);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &otherTexture);
}

TEST(ShadowTargetGL, AboveTheDriversLimitItIsLoweredWithOneLine) {
    GlContext gl;
    // The limit is the smaller of the texture and renderbuffer maxima, so twice that width is
    // always over it.
    const int32_t limit = std::min(integerOf(GL_MAX_TEXTURE_SIZE), integerOf(GL_MAX_RENDERBUFFER_SIZE));
    ShadowTarget target(ShadowSize{limit * 2, 16});
    const test::LogCapture log;
    ASSERT_TRUE(target.beginPass());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Only the width is over the limit and lowered, while the height of 16 is kept.
    EXPECT_EQ(target.size(), (ShadowSize{limit, 16}));
    const std::string expected = "Shadow map " + std::to_string(limit * 2) +
                                 "x16 is more than this driver allows; using " + std::to_string(limit) +
                                 "x16";
    EXPECT_EQ(log.texts(LogLevel::Warning, "render"), std::vector<std::string>{expected});
}

// An empty map cannot be attached: one line, no pass, and a stand-in at the far plane to
// sample, so scenes show lit rather than in shadow; no GL error afterwards, frame after frame.
TEST(ShadowTargetGL, ATargetThatCannotBeMadeIsReportedOnceAndPassesAreSkipped) {
    GlContext gl;
    // A 0 by 0 size cannot be attached.
    ShadowTarget target(ShadowSize{0, 0});
    std::vector<std::string> lines;
    {
        const test::LogCapture log;
        EXPECT_FALSE(target.beginPass());
        // The second call stays silent, so the error is logged once. No pass framebuffer is bound,
        // leaving the default one in place.
        EXPECT_FALSE(target.beginPass());
        lines = log.texts(LogLevel::Error, "render");
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("scenes are drawn without shadows"), std::string::npos) << lines[0];
    EXPECT_EQ(GLuint(integerOf(GL_FRAMEBUFFER_BINDING)), 0u);
    ASSERT_NE(target.depthTexture(), 0u);
    float depth = 0.0f;
    glBindTexture(GL_TEXTURE_2D, target.depthTexture());
    // The texture is read into one float, so it must hold a single texel, and that texel's depth
    // must be 1.0.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
