/*
 * Checks two texture helpers against a live GL context. createTexture makes a texture with 8-bit
 * alpha, linear filtering and the given wrap, and leaves it bound. createPixelTexture makes a
 * single repeating texel from four floats; in a fresh context it leaves the texture binding at 0.
 */
#include "render/GlHelpers.h"
#include "tests/support/GlContext.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

TEST(GlHelpers, TexturesAreRgba8LinearOneLevel) {
    test::GlContext gl;
    EXPECT_TRUE(hasGlContext());
    // Four pixels, the last with zero alpha, so the texture must keep an alpha channel.
    const uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
    const GLuint texture = createTexture(2, 2, pixels, GL_CLAMP_TO_EDGE);
    ASSERT_NE(texture, 0u);
    GLint bound = 0, filter = 0, wrap = 0, alphaBits = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    // The bit size of level 0's alpha channel shows that the internal format keeps 8-bit alpha.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(alphaBits, 8);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlHelpers, PixelTextureIsOneRepeatingTexel) {
    test::GlContext gl;
    const float white[4] = {1, 1, 1, 1};
    const GLuint texture = createPixelTexture(white);
    GLint bound = -1, wrap = 0, width = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
