#include "render/Buffer.h"

#include <algorithm>

namespace beatline {

// 64-bit size arithmetic: a large render size must not overflow into a short buffer.
Buffer::Buffer(int32_t pixelWidth, int32_t pixelHeight)
    : width(std::max(0, pixelWidth)), height(std::max(0, pixelHeight)),
      byte_size(int64_t(width) * int64_t(height) * 4), pixels(size_t(byte_size), 0) {}

} // namespace beatline
