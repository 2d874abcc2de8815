#include "render/ImageDecoding.h"
#include "content/WholeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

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

} // namespace
