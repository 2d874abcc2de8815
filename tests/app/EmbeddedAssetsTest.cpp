/*
 * Checks the assets compiled into the player against the files in the source tree and against the
 * headers of the PNG and MP3 formats.
 */
#include "app/assets/EmbeddedAssets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace beatline {
namespace {

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(EmbeddedAssetsTest, BytesEqualTheAssetFiles) {
    struct Case {
        const char* file;
        const unsigned char* data;
        size_t size;
    };
    const Case cases[] = {
        {"loader.png", assets::loaderImage, assets::loaderImageSize},
        {"loader.mp3", assets::loaderSound, assets::loaderSoundSize},
        {"loader.frag", assets::loaderFragmentShader, assets::loaderFragmentShaderSize},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> file =
            readFile(std::string(BEATLINE_SOURCE_DIR) + "/app/assets/" + c.file);
        // Stops the test and names the file when it was not found, rather than reporting a byte
        // mismatch.
        ASSERT_FALSE(file.empty()) << c.file;
        EXPECT_EQ(std::vector<unsigned char>(c.data, c.data + c.size), file) << c.file;
    }
}

TEST(EmbeddedAssetsTest, LogoIsSquareOneBitTwoColourPng) {
    const unsigned char* png = assets::loaderImage;
    // Every byte read below lies within the first 41, so more than 64 bytes are enough.
    ASSERT_GT(assets::loaderImageSize, 64u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 1, 3), "PNG");
    // The first chunk's type follows the 8-byte signature and a 4-byte length. Its data starts at
    // offset 16 with width, height, bit depth and colour type.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 12, 4), "IHDR");
    EXPECT_EQ(bigEndian32(png + 16), 1600u); // width
    EXPECT_EQ(bigEndian32(png + 20), 1600u); // height
    EXPECT_EQ(png[24], 1);                   // bit depth
    EXPECT_EQ(png[25], 3);                   // indexed colour
    // IHDR's 13 data bytes and its 4-byte CRC end at offset 33, where the next chunk's length
    // lies, with its type at 37.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 37, 4), "PLTE");
    EXPECT_EQ(bigEndian32(png + 33), 6u); // two RGB entries
}

TEST(EmbeddedAssetsTest, JingleIsMp3WithId3Tag) {
    const unsigned char* mp3 = assets::loaderSound;
    ASSERT_GT(assets::loaderSoundSize, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mp3), 3), "ID3");
    EXPECT_EQ(mp3[3], 3); // ID3v2.3
}

} // namespace
} // namespace beatline
