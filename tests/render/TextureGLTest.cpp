/*
 * Checks image decoding and pixel upload against a live GL context. Test PNGs are built in memory
 * with SDL_image and decoded with decodeTexture. The texels read back are compared with a
 * premultiplied reference computed from SDL's own decode. Bad image bytes are packed into a Demo,
 * read back and decoded, each yielding texture 0 and one warning. Raw uploads cover the blank case
 * and the caller-filled case.
 */
#include "content/WholeFile.h"
#include "production/Demo.h"
#include "render/Texture.h"
#include "render/UploadedTexture.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace beatline;

namespace {

using Pixel = std::array<int, 4>;

// Each pixel takes 4 bytes, so pixel i starts at byte 4i.
Pixel pixelOf(const std::vector<uint8_t>& rgba, size_t index) {
    return {rgba[index * 4], rgba[index * 4 + 1], rgba[index * 4 + 2], rgba[index * 4 + 3]};
}

// Each channel may differ by up to the given tolerance, to allow for rounding in
// premultiplication.
void expectNear(const Pixel& actual, const Pixel& expected, int tolerance) {
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(actual[c] - expected[c]), tolerance)
            << "channel " << c << ": " << actual[c] << " instead of " << expected[c];
}

// A PNG with an alpha channel holding the given RGBA pixels in one row.
std::vector<uint8_t> pngOf(const std::vector<Pixel>& pixels) {
    // This is a one-row surface with one RGBA32 pixel per entry, filled in R, G, B, A byte order.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, int(pixels.size()), 1, 32, SDL_PIXELFORMAT_RGBA32);
    auto* bytes = static_cast<uint8_t*>(surface->pixels);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            bytes[i * 4 + c] = uint8_t(pixels[i][c]);
    // The PNG is saved into a 4096-byte buffer, which is then trimmed to the position the save
    // reached.
    std::vector<uint8_t> file(4096);
    SDL_RWops* out = SDL_RWFromMem(file.data(), int(file.size()));
    EXPECT_EQ(IMG_SavePNG_RW(surface, out, 0), 0) << IMG_GetError();
    file.resize(size_t(SDL_RWtell(out)));
    SDL_RWclose(out);
    SDL_FreeSurface(surface);
    return file;
}

// What the texture must hold: the image's straight RGBA with the colours scaled by alpha.
std::vector<uint8_t> premultipliedReference(const std::vector<uint8_t>& file) {
    // SDL decodes the file itself, and the final argument of 1 frees the read stream.
    SDL_Surface* decoded = IMG_Load_RW(SDL_RWFromConstMem(file.data(), int(file.size())), 1);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    const auto* bytes = static_cast<const uint8_t*>(rgba->pixels);
    std::vector<uint8_t> expected(bytes, bytes + size_t(rgba->w) * rgba->h * 4);
    for (size_t i = 0; i < expected.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            expected[i + c] = uint8_t(expected[i + c] * expected[i + 3] / 255);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(decoded);
    return expected;
}

TEST(TextureGL, AlphaIsPremultipliedAndKept) {
    test::GlContext gl;
    const std::vector<uint8_t> png = pngOf({{255, 0, 0, 0}, {0, 0, 255, 255}, {200, 100, 50, 128}});
    const UploadedTexture texture = decodeTexture(Texture("three pixels", png.data(), png.size()));
    ASSERT_NE(texture.texture.get(), 0u);
    EXPECT_EQ(texture.width, 3);
    EXPECT_EQ(texture.height, 1);
    const std::vector<uint8_t> stored = test::GlContext::texturePixels(texture.texture.get());
    ASSERT_EQ(stored.size(), 12u);
    // A fully transparent red pixel becomes all zeros, and opaque blue is unchanged. The
    // half-transparent pixel must be within one of (100, 50, 25, 128).
    EXPECT_EQ(pixelOf(stored, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixelOf(stored, 1), (Pixel{0, 0, 255, 255}));
    expectNear(pixelOf(stored, 2), {100, 50, 25, 128}, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TextureGL, RealImagesDecodeToPremultipliedRgba) {
    test::GlContext gl;
    struct Case {
        const char* file;
        int width, height;
        bool opaque;
    };
    for (const Case& c :
         {Case{"images/Minduka_Present_Blue_Pack.png", 128, 128, false},
          Case{"images/grace_hopper.jpg", 512, 600, true}, Case{"images/green_palette.png", 320, 240, true},
          Case{"images/checker_bilevel.png", 10, 10, true}}) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = readFileBytes(test::testdata(c.file));
        const UploadedTexture texture = decodeTexture(Texture(c.file, file.data(), file.size()));
        EXPECT_EQ(texture.width, c.width);
        EXPECT_EQ(texture.height, c.height);
        const std::vector<uint8_t> stored = test::GlContext::texturePixels(texture.texture.get());
        const std::vector<uint8_t> expected = premultipliedReference(file);
        ASSERT_EQ(stored.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < stored.size(); ++i)
            worst = std::max(worst, std::abs(stored[i] - expected[i]));
        EXPECT_LE(worst, 1) << "within SDL's rounding";
        size_t opaque = 0, partial = 0;
        for (size_t i = 3; i < stored.size(); i += 4) {
            opaque += stored[i] == 255;
            partial += stored[i] > 0 && stored[i] < 255;
        }
        // Opaque images must have every alpha at 255. The image with alpha must have more than
        // 2000 partly transparent texels.
        if (c.opaque) {
            EXPECT_EQ(opaque, stored.size() / 4);
        } else {
            EXPECT_GT(partial, 2000u) << "the case must exercise partial alpha";
        }
    }
}

TEST(TextureGL, UndecodableBytesGiveTextureZeroAndLoadingGoesOn) {
    test::GlContext gl;
    const std::vector<uint8_t> png = readFileBytes(test::testdata("images/checker_bilevel.png"));
    // The first 100 bytes of a valid PNG, some plain text and an empty array give three
    // undecodable entries between two good ones.
    const std::vector<uint8_t> truncated(png.begin(), png.begin() + 100);
    const std::string junk = "this is no image at all";
    Demo demo;
    for (const auto& [name, bytes] :
         {std::pair{"good", png}, std::pair{"truncated", truncated},
          std::pair{"junk", std::vector<uint8_t>(junk.begin(), junk.end())},
          std::pair{"empty", std::vector<uint8_t>()}, std::pair{"good again", png}})
        demo.textures.push_back(std::make_unique<Texture>(name, bytes.data(), bytes.size()));
    PackageOut out;
    // The textures go through the package format, so the decoding runs on what Demo reads back.
    demo.toBinary(out);

    const test::LogCapture log;
    PackageIn in(out.bytes);
    const Demo read(in, LoadingProgress());
    EXPECT_TRUE(log.empty()) << "reading decodes nothing";
    std::vector<UploadedTexture> decoded;
    for (const auto& texture : read.textures)
        decoded.push_back(decodeTexture(*texture));
    // One line for each image left out, naming it; the decoder's reason follows.
    const std::vector<std::string> warnings = log.texts(LogLevel::Warning, "render");
    ASSERT_EQ(warnings.size(), 3u);
    // An rfind at position 0 checks that each warning begins with its texture's name. The bad
    // entries are indices 1 to 3.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(warnings[i].rfind(
                      "Texture \"" + read.textures[i + 1]->name + "\": the image does not decode (", 0),
                  0u)
            << warnings[i];
    ASSERT_EQ(read.textures.size(), 5u);
    for (size_t i : {1, 2, 3}) {
        EXPECT_EQ(decoded[i].texture.get(), 0u) << read.textures[i]->name;
        EXPECT_EQ(decoded[i].width, 0);
        EXPECT_EQ(decoded[i].height, 0);
    }
    EXPECT_EQ(decoded[4].width, 10);
    EXPECT_NE(decoded[4].texture.get(), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TextureGL, BlankAndDecodedPixelTextures) {
    test::GlContext gl;
    // The sound texture: transparent black until the first upload, then exactly the bytes given.
    const UploadedTexture sound = uploadPixels(1024, 2, nullptr);
    const std::vector<uint8_t> blank = test::GlContext::texturePixels(sound.texture.get());
    EXPECT_EQ(blank.size(), 1024u * 2 * 4);
    EXPECT_EQ(std::count(blank.begin(), blank.end(), 0), std::ptrdiff_t(blank.size()));
    std::vector<uint8_t> image(blank.size());
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7);
    replacePixels(sound, image.data());
    EXPECT_EQ(test::GlContext::texturePixels(sound.texture.get()), image);

    const uint8_t rgba[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    const UploadedTexture decoded = uploadPixels(2, 1, rgba);
    EXPECT_EQ(test::GlContext::texturePixels(decoded.texture.get()), std::vector<uint8_t>(rgba, rgba + 8));
}

} // namespace
