#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace beatline::tool {

// The pixels of one rendered frame: RGBA8, bottom row first as GL reads them.
struct FramePixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// RGBA8 bottom-up pixels as an opaque PNG, top row first; fast compression, since the
// editor asks for frames as its cursor moves and capture writes thousands of them.
std::string encodePng(const FramePixels& frame);

} // namespace beatline::tool
