#include "render/Buffer.h"

#include "app/PlayerState.h"

#include <algorithm>

namespace beatline {

// 64-bit size arithmetic: a large render size must not overflow into a short buffer.
Buffer::Buffer()
    : width(std::max(0, player().display.render_width)), height(std::max(0, player().display.render_height)),
      byte_size(int64_t(width) * int64_t(height) * 4), pixels(size_t(byte_size), 0) {}

} // namespace beatline
