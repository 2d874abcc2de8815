/*
 * Checks the pixel memory budget that surfaces draw from. A PixelBudgetScope makes a budget
 * current, and makeTextPicture and takePixels charge width x height x 4 bytes against it. A
 * request that does not fit, or whose side is outside 1 to 16384, is refused with one warning
 * line.
 */
#include "render/PixelBudget.h"
#include "render/FontTexture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

FontTexture fontTexture(const std::string& name, int32_t width, int32_t height) {
    FontTexture texture;
    texture.name = name;
    texture.width = width;
    texture.height = height;
    return texture;
}

TEST(PixelBudget, SurfacesBeyondTheProductionsBudgetAreLeftOutWithOneLineEach) {
    test::LogCapture log;
    // 10 MiB holds two 1024 x 1024 RGBA surfaces of 4 MiB each. The third finds 2 MiB left, is
    // refused and is not charged.
    PixelBudget budget{10u << 20};
    const PixelBudgetScope scope(budget);
    const TextPicture first = makeTextPicture(fontTexture("first", 1024, 1024)); // 4 MiB each
    const TextPicture second = makeTextPicture(fontTexture("second", 1024, 1024));
    const TextPicture third = makeTextPicture(fontTexture("third", 1024, 1024));
    EXPECT_TRUE(first.surface);
    EXPECT_TRUE(second.surface);
    EXPECT_FALSE(third.surface);
    EXPECT_EQ(budget.bytes_left, 2u << 20);
    EXPECT_EQ(
        log.texts(LogLevel::Warning, "render"),
        std::vector<std::string>{"Font texture \"third\": 1024 x 1024 pixels need 4096 KiB, more than the "
                                 "2048 KiB left of the production's pixel memory budget; left out"});
}

TEST(PixelBudget, SidesAreCheckedBeforeTheBudget) {
    test::LogCapture log;
    PixelBudget budget;
    const PixelBudgetScope scope(budget);
    // Both bad sides are refused before anything is charged, so the budget drops only by the 16 x
    // 16 x 4 = 1024 bytes of the request that fits.
    EXPECT_FALSE(takePixels("Texture \"huge\"", 100000, 2));
    EXPECT_FALSE(takePixels("Texture \"empty\"", 0, 2));
    EXPECT_TRUE(takePixels("Texture \"fine\"", 16, 16));
    EXPECT_EQ(budget.bytes_left, kPixelBudgetBytes - 16 * 16 * 4);
    ASSERT_EQ(log.texts().size(), 2u);
    EXPECT_EQ(log.texts()[0], "Texture \"huge\": 100000 x 2 pixels is outside 1 to 16384 a side; left out");
}

} // namespace
