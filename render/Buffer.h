#pragma once

#include <cstdint>
#include <vector>

namespace beatline {

// A CPU copy of the screen at the render size, RGBA rows bottom-up as GL reads them.
// Starts zero-filled; a negative size counts as 0.
struct Buffer {
    int32_t width;
    int32_t height;
    int64_t byte_size; // width x height x 4
    std::vector<uint8_t> pixels;

    Buffer(int32_t pixelWidth, int32_t pixelHeight);
};

} // namespace beatline
