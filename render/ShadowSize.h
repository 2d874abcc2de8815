#pragma once

#include <cstdint>

namespace beatline {

// Side lengths of a shadow map, in texels.
struct ShadowSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const ShadowSize&) const = default;
};

// A scene's shadow map unless a preview asks for less: 32-bit float depth, so 256 MiB.
constexpr int32_t kDefaultShadowSize = 8192;
// What `--shadow-size` accepts: powers of two between these (16384 is 1 GiB of depth).
constexpr int32_t kMinShadowSize = 256;
constexpr int32_t kMaxShadowSize = 16384;

} // namespace beatline
