#pragma once

#include <cstdint>
#include <string>

namespace beatline {

// What the images and text surfaces of one production may cost in pixel memory, checked
// before each is made. A 37-byte font texture record or a few hundred bytes of PNG can
// ask for a surface of gigabytes; each is refused with one line naming it instead.
//
// Limits: each side from 1 to the driver's GL_MAX_TEXTURE_SIZE (kMaxSideWithoutGl when
// no GL context is current), and all RGBA8 surfaces of the production together within
// kPixelBudgetBytes. The budget counts what content makes while a PixelBudgetScope is
// open (the Demo opens one while it reads); outside one only the side limit applies.
inline constexpr uint64_t kPixelBudgetBytes = uint64_t(512) << 20; // 32 full-HD or 8 UHD images
inline constexpr int32_t kMaxSideWithoutGl = 16384;

struct PixelBudget {
    uint64_t bytes_left = kPixelBudgetBytes;
};

// Makes `budget` the one that content takes from on this thread until the scope ends.
class PixelBudgetScope {
  public:
    explicit PixelBudgetScope(PixelBudget& budget);
    ~PixelBudgetScope();
    PixelBudgetScope(const PixelBudgetScope&) = delete;
    PixelBudgetScope& operator=(const PixelBudgetScope&) = delete;

  private:
    PixelBudget* previous_;
};

// The largest side a texture may have here: the driver's limit, or kMaxSideWithoutGl.
int32_t maxTextureSide();

// True, taking width x height x 4 bytes from the open budget, when the surface fits;
// otherwise false after one warning line: "<owner>: <width> x <height> pixels ...".
bool takePixels(const std::string& owner, int64_t width, int64_t height);

// What the open budget has left, in bytes (all there is when none is open), and taking
// bytes from it that it has: for content that was decoded before and is taken again as it was.
uint64_t pixelBytesLeft();
void takePixelBytes(uint64_t bytes);

} // namespace beatline
