/*
 * Tests that a Texture keeps its name and image bytes through three forms: a binary record read
 * back with PackageIn, JSON with the bytes inside it, and JSON that names a side file under a
 * directory. It also checks that a missing side file raises ContentError and that a texture
 * without an image still writes a readable record. A last test covers a Buffer's size and starting
 * contents.
 */
#include "render/Texture.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "content/WholeFile.h"
#include "render/Buffer.h"
#include "tests/support/TempDir.h"

#include "tests/support/Records.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

TEST(Texture, KeepsItsBytesInBothForms) {
    const std::vector<uint8_t> png = readFileBytes(test::testdata("images/checker_bilevel.png"));
    const Texture original("resources/checker.png", png.data(), png.size());

    // The record must be read back completely, so remaining() is zero afterwards; any byte left
    // over would mean the writer and the reader disagree on the layout.
    const std::vector<uint8_t> bytes = test::recordOf(original);
    PackageIn in(bytes);
    const Texture read(in);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(read.name, "resources/checker.png");
    EXPECT_EQ(read.image->bytes, png);

    // With no SideFiles, toJson has nowhere to put the bytes but the JSON itself. Dumping and
    // re-parsing sends them through text, and SideFiles::none() shows the read needs no file.
    const Texture embedded(Json::parse(original.toJson(nullptr).dump()), SideFiles::none());
    EXPECT_EQ(embedded.image->bytes, png);

    test::TempDir dir;
    const SideFiles files(dir.path());
    // With SideFiles, the JSON keeps only the name, and the bytes are written to a file at that
    // name relative to the directory, which the next three lines check.
    const Json external = original.toJson(&files);
    EXPECT_EQ(external, Json({{"name", "resources/checker.png"}}));
    EXPECT_EQ(readFileBytes(dir / "resources/checker.png"), png);
    EXPECT_EQ(Texture(external, files).image->bytes, png);
}

TEST(Texture, MissingSideFileIsAContentError) {
    test::TempDir dir;
    try {
        Texture texture(Json({{"name", "resources/gone.png"}}), SideFiles(dir.path()));
        FAIL();
    } catch (const ContentError& e) {
        // rfind at position 0 only matches at the start, so this checks that the message begins
        // with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("File not found: ", 0), 0u) << e.what();
    }
}

TEST(Texture, WithoutImageBytesStillWritesAReadableRecord) {
    Texture empty("model image", nullptr, 0);
    // Dropping the image pointer makes the record be written with no image at all; on reading,
    // image is present but empty rather than null.
    empty.image.reset();
    const std::vector<uint8_t> bytes = test::recordOf(empty);
    PackageIn in(bytes);
    const Texture read(in);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(read.name, "model image");
    EXPECT_TRUE(read.image->empty());
}

TEST(Buffer, TakesTheRenderSizeAndStartsZeroed) {
    const Buffer buffer(2560, 1440);
    // A negative width gives no bytes at all rather than a negative size.
    EXPECT_EQ(Buffer(-4, 3).byte_size, 0);
    EXPECT_EQ(buffer.width, 2560);
    EXPECT_EQ(buffer.height, 1440);
    // Four bytes per pixel: 2560 x 1440 x 4 = 14745600.
    EXPECT_EQ(buffer.byte_size, 14745600);
    ASSERT_EQ(buffer.pixels.size(), 14745600u);
    EXPECT_EQ(std::count(buffer.pixels.begin(), buffer.pixels.end(), 0), 14745600);
}

} // namespace
