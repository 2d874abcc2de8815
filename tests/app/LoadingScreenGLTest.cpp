#include "app/LoadingScreen.h"
#include "app/PlayerState.h"
#include "app/assets/EmbeddedAssets.h"
#include "audio/DecodedSample.h"
#include "production/Demo.h"
#include "tests/support/GlContext.h"
#include "tests/support/Mixer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>

using namespace beatline;

namespace {

enum class Shade { Black, Yellow, White, Grey, Unsure };

const char* nameOf(Shade shade) {
    switch (shade) {
    case Shade::Black:
        return "black";
    case Shade::Yellow:
        return "yellow";
    case Shade::White:
        return "white";
    case Shade::Grey:
        return "grey";
    case Shade::Unsure:
        return "unsure";
    }
    return "?";
}

Shade shadeOf(const uint8_t* rgba) {
    auto near = [&](int r, int g, int b) {
        return std::abs(rgba[0] - r) <= 2 && std::abs(rgba[1] - g) <= 2 && std::abs(rgba[2] - b) <= 2;
    };
    if (near(0, 0, 0)) return Shade::Black;
    if (near(255, 255, 0)) return Shade::Yellow;
    if (near(255, 255, 255)) return Shade::White;
    if (near(128, 128, 128)) return Shade::Grey;
    return Shade::Unsure;
}

// The logo as the test sees it: ink where the decoded image's red channel is dark.
class Logo {
  public:
    Logo() {
        SDL_Surface* decoded =
            IMG_Load_RW(SDL_RWFromConstMem(assets::loaderImage, int(assets::loaderImageSize)), 1);
        EXPECT_NE(decoded, nullptr) << IMG_GetError();
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(decoded);
        size_ = rgba->w;
        ink_.resize(size_t(rgba->w) * rgba->h);
        for (int y = 0; y < rgba->h; ++y)
            for (int x = 0; x < rgba->w; ++x)
                ink_[size_t(y) * size_ + x] =
                    static_cast<const uint8_t*>(rgba->pixels)[y * rgba->pitch + 4 * x] < 128;
        SDL_FreeSurface(rgba);
    }

    // Ink, ground, or nothing when texels of both kinds lie within `radius` of the
    // image point (u, v), v = 0 being the image's top: filtering may blend them there.
    std::optional<bool> inkAround(double u, double v, int radius) const {
        const int cx = int(u * size_), cy = int(v * size_);
        bool seenInk = false, seenGround = false;
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x) {
                const bool ink =
                    ink_[size_t(std::clamp(y, 0, size_ - 1)) * size_ + std::clamp(x, 0, size_ - 1)];
                (ink ? seenInk : seenGround) = true;
            }
        if (seenInk && seenGround) return std::nullopt;
        return seenInk;
    }

  private:
    int size_ = 0;
    std::vector<bool> ink_;
};

// What the loading screen should show at a window pixel, or Unsure near an edge of
// the logo, the fill line or the yellow band.
Shade expectedShade(const Logo& logo, int x, int y, int width, int height, double progress) {
    double u = (x + 0.5) / width;
    const double v = (y + 0.5) / height;
    u = (u - 0.5) * (double(width) / height) + 0.5;
    const double margin = 2.0 / height;
    if (u < -margin || u > 1.0 + margin) return Shade::Black;
    if (u < margin || u > 1.0 - margin) return Shade::Unsure;
    const std::optional<bool> ink = logo.inkAround(u, 1.0 - v, 1 + 1600 / height);
    if (!ink) return Shade::Unsure;
    if (!*ink) return Shade::Black;
    const double p = progress <= 0.5 ? 2.0 * progress : 2.0 * (1.0 - progress);
    if (std::abs(v - p) < margin) return Shade::Unsure;
    if (v >= p) return Shade::Grey;
    const double waved = v + 0.02 * std::sin(10.0 * u);
    if (std::abs(waved - (p - 0.2)) < margin) return Shade::Unsure;
    return waved < p - 0.2 ? Shade::Yellow : Shade::White;
}

// One hidden 16:9 window and one loading screen for the whole suite, as in the player.
class LoadingScreenGL : public ::testing::Test {
  protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 180;
    static inline std::unique_ptr<test::GlContext> gl;
    static inline std::unique_ptr<test::OpenMixer> mixer;
    static inline std::unique_ptr<Logo> logo;

    static void SetUpTestSuite() {
        mixer = std::make_unique<test::OpenMixer>();
        gl = std::make_unique<test::GlContext>(kWidth, kHeight);
        logo = std::make_unique<Logo>();
        setUpLoadingScreen();
    }
    static void TearDownTestSuite() {
        logo.reset();
        gl.reset();
        mixer.reset();
    }

    // Counts of each shade over the frame; every pixel must be the one expected.
    static std::map<Shade, int> checkFrame(double progress, const std::string& what) {
        const std::vector<uint8_t> pixels = gl->readPixels();
        std::map<Shade, int> counts;
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Shade expected = expectedShade(*logo, x, y, kWidth, kHeight, progress);
                if (expected == Shade::Unsure) continue;
                const Shade shown = shadeOf(&pixels[4 * (size_t(y) * kWidth + x)]);
                ++counts[expected];
                if (shown != expected && ++wrong <= 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << nameOf(shown)
                                  << ", expected " << nameOf(expected);
            }
        return counts;
    }
};

TEST_F(LoadingScreenGL, LogoFillsAndDrainsWithProgress) {
    struct Case {
        uint64_t read, total;
        bool yellow, white, grey;
    };
    const Case cases[] = {
        {1, 4, true, true, true},   // fill line at mid-height
        {2, 4, true, true, false},  // full: yellow to 0.2 below the top, white above
        {3, 4, true, true, true},   // drained back to mid-height
        {4, 4, false, false, true}, // done: all grey
        {0, 0, false, false, true}, // nothing to read
    };
    for (const Case& c : cases) {
        drawLoadingFrame(c.read, c.total);
        const double progress = c.total ? double(c.read) / double(c.total) : 1.0;
        const std::string what = std::to_string(c.read) + " of " + std::to_string(c.total);
        std::map<Shade, int> counts = checkFrame(progress, what);
        EXPECT_EQ(counts[Shade::Yellow] > 0, c.yellow) << what;
        EXPECT_EQ(counts[Shade::White] > 0, c.white) << what;
        EXPECT_EQ(counts[Shade::Grey] > 0, c.grey) << what;
        EXPECT_GT(counts[Shade::Black], kWidth * kHeight / 2) << what;
    }
}

TEST_F(LoadingScreenGL, SideBarsAreBlack) {
    drawLoadingFrame(1, 4);
    const std::vector<uint8_t> pixels = gl->readPixels();
    // The square logo spans the middle 9/16 of the width, 0.21875 to 0.78125.
    for (int y = 0; y < kHeight; ++y)
        for (int x : {0, 10, 69, 251, 260, kWidth - 1})
            ASSERT_EQ(shadeOf(&pixels[4 * (size_t(y) * kWidth + x)]), Shade::Black) << x << ", " << y;
}

// The package reader draws one frame per object and a last one at (total, total).
TEST_F(LoadingScreenGL, OneFramePerObjectRead) {
    Demo original;
    for (int i = 0; i < 5; ++i) {
        original.datas.push_back(std::make_unique<Data>());
        original.datas.back()->name = "resources/" + std::to_string(i);
    }
    PackageOut out;
    original.toBinary(out);

    std::vector<std::pair<uint64_t, uint64_t>> frames;
    std::vector<int> yellow;
    PackageIn in(out.bytes);
    Demo demo(in, [&](uint64_t read, uint64_t total) {
        frames.emplace_back(read, total);
        drawLoadingFrame(read, total);
        yellow.push_back(checkFrame(double(read) / double(total), "frame")[Shade::Yellow]);
    });
    EXPECT_EQ(frames,
              (std::vector<std::pair<uint64_t, uint64_t>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    // The fill rises to 0.8 and falls back again.
    ASSERT_EQ(yellow.size(), 6u);
    EXPECT_EQ(yellow[0], 0);
    EXPECT_GT(yellow[1], 0);
    EXPECT_GT(yellow[2], yellow[1]);
    EXPECT_EQ(yellow[3], yellow[2]);
    EXPECT_EQ(yellow[4], yellow[1]);
    EXPECT_EQ(yellow[5], 0);
}

// The jingle ducks the music while the hundred closing frames, 40 ms each at least,
// show the finished (grey) logo.
std::atomic<int> channelsFinished{0};

TEST_F(LoadingScreenGL, ClosingPlaysTheJingleOverAtLeastFourSeconds) {
    channelsFinished = 0;
    Mix_ChannelFinished([](int) { ++channelsFinished; });
    const uint32_t start = SDL_GetTicks();
    closeLoadingScreen(5);
    EXPECT_GE(SDL_GetTicks() - start, 4000u);
    Mix_ChannelFinished(nullptr);
    EXPECT_EQ(channelsFinished, 1) << "the jingle, about 1.2 s, has played to its end";
    EXPECT_FALSE(musicRestorePending());
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME);
    drawLoadingFrame(5, 5);
    checkFrame(1.0, "closing");
}

} // namespace
