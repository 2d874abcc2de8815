#include "render/ImageDecoding.h"
#include "content/WholeFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace beatline;

namespace {

// Every cut of a file either decodes or fails: none may hang the loader. Cutting the
// checker image at 100 bytes, inside an ancillary chunk, used to loop for ever.
TEST(ImageDecoding, TruncatedFilesDecodeOrFailButAlwaysEnd) {
    for (const auto& [file, step] : {std::pair{"images/checker_bilevel.png", size_t(1)},
                                     std::pair{"images/Minduka_Present_Blue_Pack.png", size_t(97)},
                                     std::pair{"images/grace_hopper.jpg", size_t(997)}}) {
        const std::vector<uint8_t> bytes = readFileBytes(test::testdata(file));
        for (size_t length = 0; length < bytes.size(); length += step)
            decodeImageBytes(bytes.data(), length);
        const SurfacePtr whole = decodeImageBytes(bytes.data(), bytes.size());
        ASSERT_NE(whole, nullptr) << file;
    }
    const std::vector<uint8_t> checker = readFileBytes(test::testdata("images/checker_bilevel.png"));
    EXPECT_EQ(decodeImageBytes(checker.data(), 100), nullptr);
    const SurfacePtr whole = decodeImageBytes(checker.data(), checker.size());
    EXPECT_EQ(whole->w, 10);
    EXPECT_EQ(whole->h, 10);
}

std::vector<uint8_t> bytesOf(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string sizeText(const std::optional<ImageSize>& size) {
    return size ? std::to_string(size->width) + " x " + std::to_string(size->height) : "nothing";
}

// The probe gives the size the decoder will allocate, read from the header alone: real
// files, and headers laid out by hand where a format has a trap (a JPEG's tables before
// its frame, a GIF's first image larger than its screen, a BMP stored top down).
TEST(ImageDecoding, TheProbeReadsTheSizeTheDecoderWillAllocate) {
    for (const auto& [file, size] : {std::pair{"images/checker_bilevel.png", "10 x 10"},
                                     std::pair{"images/grace_hopper.jpg", "512 x 600"},
                                     std::pair{"images/green_palette.png", "320 x 240"},
                                     std::pair{"hostile/jpeg-huffman-crash.jpg", "1000 x 100"}}) {
        const std::vector<uint8_t> bytes = readFileBytes(test::testdata(file));
        EXPECT_EQ(sizeText(imageSizeOf(bytes.data(), bytes.size())), size) << file;
        // No cut of the header reads past its end (ASan watches) or makes up a size.
        for (size_t length = 0; length < 32; ++length) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
            const std::optional<ImageSize> probed = imageSizeOf(cut.data(), cut.size());
            if (probed) {
                EXPECT_EQ(sizeText(probed), size) << file << " cut at " << length;
            }
        }
    }
    using namespace std::string_view_literals;
    const std::pair<std::string_view, const char*> headers[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\0\0\0\0\x80\0"sv, "65536 x 32768"},
        {"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\0\0\0\0\x80"sv, "nothing"},
        {"\x89PNG\r\n\x1a\n\0\0\0\x0dtEXt\0\x01\0\0\0\0\x80\0"sv, "nothing"},
        {"\xff\xd8\xff\xc4\0\x04\xff\xff\xff\xff\xc0\0\x0b\x08\0\x02\0\x03\x01\x01\x11\0"sv, "3 x 2"},
        {"\xff\xd8\xff\xda\0\x08\x01\x01\0\0\x3f\0\xff\xc0\0\x0b\x08\0\x02\0\x03"sv, "nothing"},
        {"\xff\xd8\xff\xe0\xff\xf0\0\0"sv, "nothing"},
        {"\xff\xd8\xff\xe0\0\x01\xff\xc0\0\x0b\x08\0\x02\0\x03"sv, "nothing"},
        {"GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff\x21\xf9\x04\0\0\0\0\0"
         "\x2c\0\0\0\0\x2c\x01\xc8\0\0"sv,
         "300 x 200"},
        {"GIF87a\x01\0\x01\0\0\0\0\x21\xfe\x05hello"sv, "nothing"},
        {"BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0\x03\0\0\0\xfe\xff\xff\xff"sv, "3 x 2"},
        {"BM\0\0\0\0\0\0\0\0\0\0\0\0\x0c\0\0\0\x05\0\x07\0"sv, "5 x 7"},
        {"qoif\0\0\x01\0\0\0\0\x80\x04\0"sv, "256 x 128"},
        {"P6 # made by hand\n 640\t480 255\n"sv, "640 x 480"},
        {"P5 12 "sv, "nothing"},
        {"not an image"sv, "nothing"},
    };
    for (const auto& [header, size] : headers) {
        const std::vector<uint8_t> bytes = bytesOf(header);
        EXPECT_EQ(sizeText(imageSizeOf(bytes.data(), bytes.size())), size) << testing::PrintToString(header);
    }
}

// A JPEG whose Huffman table counts more codes than a table holds: the texture is left
// out with one line naming it, and the sanitizers see nothing.
TEST(ImageDecoding, ACraftedJpegTextureIsRefusedWithOneLine) {
    const std::vector<uint8_t> bytes = readFileBytes(test::testdata("hostile/jpeg-huffman-crash.jpg"));
    const test::LogCapture log;
    EXPECT_EQ(decodeTextureImage("Texture \"resources/crafted.jpg\"", bytes.data(), bytes.size()), nullptr);
    const std::vector<std::string> lines = log.texts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Texture \"resources/crafted.jpg\": the image does not decode (", 0), 0u)
        << lines[0];
}

// Textures get premultiplied alpha, model images straight alpha, from the same decoder.
TEST(ImageDecoding, TexturesArePremultipliedAndStraightRgbaKeepsTheColours) {
    const std::vector<uint8_t> bytes = readFileBytes(test::testdata("images/Minduka_Present_Blue_Pack.png"));
    const SurfacePtr texture = decodeTextureImage("Texture \"present\"", bytes.data(), bytes.size());
    const SurfacePtr decoded = decodeImageBytes(bytes.data(), bytes.size());
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(decoded, nullptr);
    const SurfacePtr straight = straightRgba(decoded.get());
    ASSERT_NE(straight, nullptr);
    const auto pixel = [](const SDL_Surface& surface, int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(surface.pixels) + y * surface.pitch + x * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(*straight, 42, 2), (std::vector<int>{198, 198, 198, 49}));
    EXPECT_EQ(pixel(*straight, 0, 0), (std::vector<int>{255, 255, 255, 0}));
    // SDL's blend onto transparent black rounds down, alpha too: 198 x 49 / 255 is 38.05.
    EXPECT_EQ(pixel(*texture, 42, 2), (std::vector<int>{37, 37, 37, 48}));
    EXPECT_EQ(pixel(*texture, 0, 0), (std::vector<int>{0, 0, 0, 0}));
}

} // namespace
