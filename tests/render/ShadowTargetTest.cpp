#include "render/ShadowTarget.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

TEST(ShadowTarget, EachSideIsLoweredToTheSmallerDriverLimit) {
    struct Case {
        ShadowSize wanted;
        int32_t maxTexture, maxRenderbuffer;
        ShadowSize expected;
    };
    const Case cases[] = {
        {{8192, 8192}, 16384, 16384, {8192, 8192}}, // within both
        {{8192, 8192}, 8192, 8192, {8192, 8192}},   // exactly at the limit
        {{8192, 8192}, 4096, 16384, {4096, 4096}},  // the texture limit
        {{8192, 8192}, 16384, 2048, {2048, 2048}},  // the renderbuffer limit
        {{8192, 2048}, 4096, 4096, {4096, 2048}},   // only the side that is over
        {{8192, 8192}, 0, -1, {8192, 8192}},        // limits not reported
        {{16384, 16384}, 0, 8192, {8192, 8192}},
    };
    for (const Case& c : cases) {
        const ShadowSize got = shadowSizeWithin(c.wanted, c.maxTexture, c.maxRenderbuffer);
        EXPECT_EQ(got, c.expected) << c.wanted.width << "x" << c.wanted.height << " within " << c.maxTexture
                                   << ", " << c.maxRenderbuffer << " gave " << got.width << "x" << got.height;
    }
}

} // namespace
