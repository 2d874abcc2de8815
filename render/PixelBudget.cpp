/*
 * Each thread keeps one pointer to its open budget, which PixelBudgetScope sets and puts back, so
 * scopes nest. takePixels first checks both sides against maxTextureSide and then takes width x
 * height x 4 bytes from that budget. pixelBytesLeft and takePixelBytes read and take from it
 * directly.
 */
#include "render/PixelBudget.h"

#include "content/Log.h"
#include "render/GlHelpers.h"

#include <algorithm>

namespace beatline {

namespace {
// Null means no scope is open on this thread, and then only the side limit applies.
thread_local PixelBudget* openBudget = nullptr;
}

// The previous pointer is saved so the destructor can put it back, which means scopes must end in
// the reverse order they were opened.
PixelBudgetScope::PixelBudgetScope(PixelBudget& budget) : previous_(openBudget) {
    openBudget = &budget;
}

PixelBudgetScope::~PixelBudgetScope() {
    openBudget = previous_;
}

int32_t maxTextureSide() {
    if (!hasGlContext()) return kMaxSideWithoutGl;
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    // The driver's answer is capped at twice kMaxSideWithoutGl (32768), and a zero or negative
    // answer falls back to 16384.
    return side > 0 ? std::min<int32_t>(side, kMaxSideWithoutGl * 2) : kMaxSideWithoutGl;
}

bool takePixels(const std::string& owner, int64_t width, int64_t height) {
    const int32_t maxSide = maxTextureSide();
    if (width < 1 || height < 1 || width > maxSide || height > maxSide) {
        logFormat(LogLevel::Warning, "render", "%s: %lld x %lld pixels is outside 1 to %d a side; left out",
                  owner.c_str(), static_cast<long long>(width), static_cast<long long>(height), maxSide);
        return false;
    }
    // Both sides are at most 32768 by this point, so the product cannot overflow 64 bits; for
    // example, 1920 x 1080 x 4 = 8294400 bytes.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (!openBudget) return true;
    if (bytes > openBudget->bytes_left) {
        logFormat(
            LogLevel::Warning, "render",
            "%s: %lld x %lld pixels need %llu KiB, more than the %llu KiB left of the production's pixel "
            "memory budget; left out",
            owner.c_str(), static_cast<long long>(width), static_cast<long long>(height),
            static_cast<unsigned long long>(bytes >> 10),
            static_cast<unsigned long long>(openBudget->bytes_left >> 10));
        return false;
    }
    openBudget->bytes_left -= bytes;
    return true;
}

uint64_t pixelBytesLeft() {
    return openBudget ? openBudget->bytes_left : kPixelBudgetBytes;
}

void takePixelBytes(uint64_t bytes) {
    // The amount taken is clamped to what is left, so bytes_left stops at zero instead of
    // wrapping.
    if (openBudget) openBudget->bytes_left -= std::min(bytes, openBudget->bytes_left);
}

} // namespace beatline
