#pragma once

#include <cstdint>
#include <vector>

namespace beatline {

// A CPU copy of the screen at the render size, RGBA rows bottom-up as GL reads them.
// Takes its size from the player's DisplaySize when made and starts zero-filled.
struct Buffer {
    int32_t width;
    int32_t height;
    int64_t byte_size; // width x height x 4
    std::vector<uint8_t> pixels;

    Buffer();
};

} // namespace beatline
