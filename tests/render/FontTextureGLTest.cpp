/*
 * Checks, against a live GL context, how a font record becomes a text surface plus a GL texture,
 * and how showing a string updates both. Each test opens DejaVu Sans Mono from test data through
 * dejaVuSansMono, builds a Text with fontTexture (which fills a FontTexture record and calls
 * uploadText), sets a string with show, and reads the texture back with pixelsOf. The pixel
 * helpers read tightly packed RGBA rows. The cases cover the starting state, skipping an unchanged
 * string, centring, word wrapping and cutting at the height, Latin-1 bytes, unusable fonts or
 * sizes, and text far below the bottom.
 */
#include "content/WholeFile.h"
#include "render/Font.h"
#include "render/FontTexture.h"
#include "render/UploadedTexture.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace beatline;
using test::GlContext;

namespace {

using Pixels = std::vector<uint8_t>;

// Opens the font at the given point size from bytes read out of test data, while the filename is
// set to a resources path. TTF_Init runs on every call because SDL2_ttf must be initialised before
// a font can be opened.
std::unique_ptr<Font> dejaVuSansMono(int32_t pointSize) {
    TTF_Init();
    auto font = std::make_unique<Font>();
    font->name = "mono";
    font->filename = "resources/fonts/DejaVuSansMono.ttf";
    font->font_bytes = ByteBuffer(readFileBytes(test::testdata("fonts/DejaVuSansMono.ttf")));
    font->point_size = pointSize;
    font->open();
    return font;
}

// A font texture and its GL copy, as a stage makes them.
struct Text {
    // Held by unique_ptr, so returning or moving the Text leaves the record at the same address.
    std::unique_ptr<FontTexture> record;
    UploadedText upload;

    // The GL texture name; the unusable-font test checks that it is never 0, even when nothing can
    // be drawn.
    GLuint name() const { return upload.uploaded.texture.get(); }
    const TextPicture& picture() const { return upload.picture; }
    // Sets the string through showText. The tests below show that an unchanged string leaves both
    // the surface and the texture untouched.
    void show(std::string_view shown) { showText(upload.picture, *record, shown); }
};

// uploadText reads the record as it stands, so width, height, font and center must be set before
// it runs. The font may be null or a font that did not open.
Text fontTexture(Font* font, int32_t width, int32_t height, bool center = false) {
    Text text{std::make_unique<FontTexture>(), {}};
    text.record->name = "text";
    text.record->width = width;
    text.record->height = height;
    text.record->font = font;
    text.record->center = center;
    text.upload = uploadText(*text.record);
    return text;
}

// What effects sample, brought up to date as an effect binds it; rows from the top as
// the surface holds them.
Pixels pixelsOf(Text& text) {
    bindText(text.upload);
    return GlContext::texturePixels(text.name());
}

// Alpha of pixel (x, y) is byte 3 of pixel y * width + x. For example, (2, 1) in a 512-wide image
// is byte (1 * 512 + 2) * 4 + 3 = 2059. The index is computed in size_t.
uint8_t alphaAt(const Pixels& pixels, int width, int x, int y) {
    return pixels[(size_t(y) * width + x) * 4 + 3];
}

// True when any pixel in row y has a nonzero alpha; colour bytes are not looked at.
bool rowHasInk(const Pixels& pixels, int width, int y) {
    for (int x = 0; x < width; ++x)
        if (alphaAt(pixels, width, x, y) != 0) return true;
    return false;
}

// Covers rows from top up to, but not including, bottom; an empty band (top >= bottom) has no ink.
bool bandHasInk(const Pixels& pixels, int width, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        if (rowHasInk(pixels, width, y)) return true;
    return false;
}

// Looks at every byte, colour included, so a stray colour under zero alpha also fails.
bool allTransparent(const Pixels& pixels) {
    for (uint8_t byte : pixels)
        if (byte != 0) return false;
    return true;
}

// White text blended onto transparent black: each channel carries the coverage.
void expectWhiteTimesAlpha(const Pixels& pixels) {
    // The largest gap between any colour channel and its own pixel's alpha, over the whole image.
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(pixels[i + c]) - int(pixels[i + 3])));
    EXPECT_LE(worst, 1) << "r, g and b must equal a within the blend's rounding";
}

// A new text has an RGBA32 surface and a clamped, linearly filtered texture of exactly width x
// height, fully transparent, with an empty string. The 1 x 1 texture made first lets the test
// check that making the text leaves the unit's binding alone.
TEST(FontTextureGL, SurfaceAndTextureStartTransparentAtTheirSize) {
    GlContext gl;
    auto font = dejaVuSansMono(16);
    const GLuint other = createTexture(1, 1, nullptr, GL_REPEAT);
    auto text = fontTexture(font.get(), 512, 128);
    EXPECT_EQ(GlContext::boundTexture(0), other) << "making the texture keeps the unit's binding";
    ASSERT_NE(text.picture().surface, nullptr);
    EXPECT_EQ(text.picture().surface->format->format, Uint32(SDL_PIXELFORMAT_RGBA32));
    GLint wrap = 0, filter = 0;
    // The parameter queries read whatever texture is bound, so the text's texture is bound here
    // first.
    glBindTexture(GL_TEXTURE_2D, text.name());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(filter, GL_LINEAR);
    const Pixels pixels = pixelsOf(text);
    // 512 x 128 pixels at 4 bytes each is 262144 bytes.
    EXPECT_EQ(pixels.size(), 512u * 128u * 4u);
    EXPECT_TRUE(allTransparent(pixels));
    EXPECT_TRUE(text.picture().text.empty());
    glDeleteTextures(1, &other);
}

// Repeating a string leaves the GL copy as it is, a changed string rewrites the whole texture, and
// the empty string leaves the texture transparent.
TEST(FontTextureGL, OnlyAChangedTextIsRenderedAndTheEmptyTextClearsIt) {
    GlContext gl;
    auto font = dejaVuSansMono(16);
    auto text = fontTexture(font.get(), 512, 128);
    text.show("Hello, beat");
    Pixels pixels = pixelsOf(text);
    // Row 8 falls inside the first line, which starts at the top of the texture.
    EXPECT_TRUE(rowHasInk(pixels, 512, 8));
    expectWhiteTimesAlpha(pixels);

    // A sentinel in a corner no glyph reaches, written past the upload: the same text again
    // must neither clear nor upload.
    const uint8_t sentinel[4] = {1, 2, 3, 4};
    glBindTexture(GL_TEXTURE_2D, text.name());
    // Pixel (511, 127) is the bottom-right corner, which is the last four bytes of the readback.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 511, 127, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, sentinel);
    const GLuint other = createTexture(1, 1, nullptr, GL_REPEAT);
    // A separately built string with the same characters, so the "unchanged" check compares
    // content rather than the pointer passed before.
    text.show(std::string("Hello, beat"));
    pixels = pixelsOf(text);
    EXPECT_EQ(Pixels(pixels.end() - 4, pixels.end()), Pixels(sentinel, sentinel + 4));

    // Another texture is bound before the change, so the next check can tell whether showing a new
    // string restores that binding.
    glBindTexture(GL_TEXTURE_2D, other);
    text.show("Hello, beat!");
    EXPECT_EQ(GlContext::boundTexture(0), other) << "setting a text keeps the unit's binding";
    pixels = pixelsOf(text);
    // The changed string rewrote the whole texture, so the sentinel corner is back to four zero
    // bytes.
    EXPECT_EQ(Pixels(pixels.end() - 4, pixels.end()), Pixels(4, 0));

    text.show("");
    EXPECT_TRUE(allTransparent(pixelsOf(text)));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &other);
}

// 43 characters of 7 pixels at 12 points: a line 301 pixels wide, centred in 512 at
// (512 - 301) / 2 = 105 with the half pixel dropped.
TEST(FontTextureGL, CentringMovesTheLineToTheMiddleRoundingDown) {
    GlContext gl;
    auto font = dejaVuSansMono(12);
    const char* line = "Forty-three characters, centred in the box.";
    int lineWidth = 0, lineHeight = 0;
    // Measures the line with SDL2_ttf itself. The assertion pins the 301 pixels that the offset of
    // 105 rests on.
    ASSERT_EQ(TTF_SizeText(font->handle.get(), line, &lineWidth, &lineHeight), 0);
    ASSERT_EQ(lineWidth, 301);

    auto left = fontTexture(font.get(), 512, 128, false);
    auto centred = fontTexture(font.get(), 512, 128, true);
    left.show(line);
    centred.show(line);
    const Pixels leftPixels = pixelsOf(left), centredPixels = pixelsOf(centred);
    int mismatches = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 512; ++x) {
            // Columns left of 105 must be empty. Every other column must match the left-aligned
            // picture 105 pixels further left, on every row.
            const uint8_t expected = x < 105 ? 0 : alphaAt(leftPixels, 512, x - 105, y);
            mismatches += alphaAt(centredPixels, 512, x, y) != expected;
        }
    EXPECT_EQ(mismatches, 0);
    // Ink at half the line height shows that the centred line still starts at the top: centring
    // moves the line sideways only.
    EXPECT_TRUE(rowHasInk(centredPixels, 512, lineHeight / 2));
    expectWhiteTimesAlpha(centredPixels);
}

// The first line holds the words that fit (measured one prefix at a time), the lines go
// on downwards from the top, and the seventh, which starts 114 rows down, is cut.
TEST(FontTextureGL, ParagraphsWrapAtWordsFromTheTopAndAreCutAtTheHeight) {
    GlContext gl;
    auto font = dejaVuSansMono(16);
    TTF_Font* handle = font->handle.get();
    const std::string paragraph =
        "The quick brown fox jumps over the lazy dog while the beat goes on and on, line after line, "
        "until the text no longer fits the box and is cut off at the bottom edge of the texture, "
        "which is exactly what this paragraph is long enough to show for every line that follows "
        "the sixth one in a texture that is one hundred and twenty-eight pixels high.";
    // SDL2_ttf's line spacing for this font at 16 points. The bands below and the seventh line's
    // start at 6 x 19 = 114 rely on it being 19.
    const int lineSkip = TTF_FontLineSkip(handle);
    ASSERT_EQ(lineSkip, 19);

    std::string firstLine;
    // Grows the prefix one space at a time and keeps the longest one that is no wider than 512.
    // That prefix is where the wrapper should break the first line.
    for (size_t end = paragraph.find(' '); end != std::string::npos; end = paragraph.find(' ', end + 1)) {
        int width = 0, height = 0;
        TTF_SizeText(handle, paragraph.substr(0, end).c_str(), &width, &height);
        if (width > 512) break;
        firstLine = paragraph.substr(0, end);
    }
    // Makes sure the paragraph runs over many lines, so the first line ends at a real break.
    ASSERT_LT(firstLine.size(), paragraph.size() / 4);

    auto text = fontTexture(font.get(), 512, 128);
    text.show(paragraph);
    auto alone = fontTexture(font.get(), 512, 128, false);
    alone.show(firstLine);
    const Pixels pixels = pixelsOf(text), firstLinePixels = pixelsOf(alone);
    // The first 19 rows (19 x 512 x 4 bytes) must equal the first line shown on its own.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + lineSkip * 512 * 4, firstLinePixels.begin()))
        << "the first line breaks after \"" << firstLine << "\"";
    for (int line = 1; line * lineSkip < 128; ++line)
        EXPECT_TRUE(bandHasInk(pixels, 512, line * lineSkip, std::min(128, (line + 1) * lineSkip)))
            << "line " << line;
    // Row 127 lies inside the seventh line (rows 114 to 132), so ink there shows the line is cut
    // at the edge rather than dropped.
    EXPECT_TRUE(rowHasInk(pixels, 512, 127)) << "the seventh line runs into the bottom edge";
    expectWhiteTimesAlpha(pixels);
}

// The single byte 0xE9 must draw code point U+00E9. The reference is the glyph SDL2_ttf renders
// for that code point, premultiplied before comparing.
TEST(FontTextureGL, BytesAbove127AreLatin1Characters) {
    GlContext gl;
    auto font = dejaVuSansMono(32);
    auto text = fontTexture(font.get(), 64, 64);
    text.show("\xE9");
    const SurfacePtr glyph(TTF_RenderGlyph_Blended(font->handle.get(), 0xE9, {255, 255, 255, 255}));
    ASSERT_NE(glyph, nullptr);
    const SurfacePtr expected = premultipliedRgba(glyph.get());
    const Pixels pixels = pixelsOf(text);
    int inked = 0, worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) {
                // The reference glyph sits at the top left; outside its bounds every byte of the
                // texture must be zero.
                const bool inside = x < expected->w && y < expected->h;
                const int want =
                    inside ? static_cast<const uint8_t*>(expected->pixels)[y * expected->pitch + x * 4 + c]
                           : 0;
                const int got = pixels[(size_t(y) * 64 + x) * 4 + c];
                worst = std::max(worst, std::abs(got - want));
                // Counts inked pixels so that an empty texture cannot pass the difference check.
                inked += c == 3 && got > 0;
            }
    EXPECT_LE(worst, 1) << "the text shows U+00E9";
    EXPECT_GT(inked, 50);
    expectWhiteTimesAlpha(pixels);
}

// Without a font, with a font that did not open, and at a refused size, every text
// leaves a transparent texture that effects can still bind.
TEST(FontTextureGL, WithoutAUsableFontOrSizeTextsStayTransparent) {
    GlContext gl;
    const test::LogCapture log; // what each case says about its font or size
    Font junk;
    junk.name = "junk";
    // 100 bytes that are not a font file, so open leaves this font unusable.
    junk.font_bytes.bytes.assign(100, 'j');
    junk.point_size = 16;
    TTF_Init();
    junk.open();
    auto good = dejaVuSansMono(16);
    struct Case {
        const char* what;
        Font* font;
        int32_t width, height;
        size_t textureBytes;
    };
    // An empty width gives a 1 x 1 texture (4 bytes), and so does a width one past kMaxSide. The
    // two font cases keep the full 32 x 16.
    for (const Case& c :
         {Case{"no font", nullptr, 32, 16, 32 * 16 * 4}, Case{"unopened font", &junk, 32, 16, 32 * 16 * 4},
          Case{"empty size", good.get(), 0, 16, 4},
          Case{"oversize", good.get(), FontTexture::kMaxSide + 1, 16, 4}}) {
        SCOPED_TRACE(c.what);
        auto text = fontTexture(c.font, c.width, c.height);
        ASSERT_NE(text.name(), 0u);
        text.show("Hello");
        // The string is recorded even when nothing can be drawn.
        EXPECT_EQ(text.picture().text, "Hello");
        const Pixels pixels = pixelsOf(text);
        EXPECT_EQ(pixels.size(), c.textureBytes);
        EXPECT_TRUE(allTransparent(pixels));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Text far below the bottom never reaches SDL2_ttf, which would otherwise build an
// image of all its lines: the result is the same as for the lines that show.
TEST(FontTextureGL, TextBeyondTheBottomCostsNothingAndChangesNothing) {
    // Compares 200000 lines, or one line of 1.2 million characters, against the first 12 lines or
    // the first 1200 characters. Twelve lines of 19 rows already pass 128.
    GlContext gl;
    auto font = dejaVuSansMono(16);
    std::string manyLines, someLines;
    for (int i = 0; i < 200000; ++i)
        manyLines += "line " + std::to_string(i) + "\n";
    for (int i = 0; i < 12; ++i)
        someLines += "line " + std::to_string(i) + "\n";
    std::string longLine, shortLine;
    for (int i = 0; i < 200000; ++i)
        longLine += "word" + std::to_string(i % 10) + " ";
    shortLine = longLine.substr(0, 1200);

    for (const auto& [full, visible] : {std::pair{manyLines, someLines}, std::pair{longLine, shortLine}}) {
        auto text = fontTexture(font.get(), 512, 128);
        auto reference = fontTexture(font.get(), 512, 128);
        text.show(full);
        reference.show(visible);
        // The whole string is kept even though only its start is drawn.
        EXPECT_EQ(text.picture().text.size(), full.size());
        EXPECT_TRUE(pixelsOf(text) == pixelsOf(reference));
    }
}

} // namespace
