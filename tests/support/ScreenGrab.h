#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace beatline::test {

// One grab of the whole X screen: RGB bytes, top row first.
struct Screen {
    int width = 0; // 0 when the grab failed
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* pixel(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// Grabs the screen of $DISPLAY with ImageMagick's import, through a scratch file.
Screen grabScreen(const std::filesystem::path& scratch);

// Succeeds when both screens have the same size and differ little: every channel by 2 on
// average at most, and by more than 24 in at most 0.5 % of the pixels (rasterisation and
// filtering may differ in the last bit and along edges).
::testing::AssertionResult screensMatch(const Screen& actual, const Screen& expected);

} // namespace beatline::test
