#include "content/ShortestFloat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace beatline;

namespace {

// What the function stands in for: the text std::to_chars writes, read back.
double toCharsDecimal(float value) {
    char text[32];
    *std::to_chars(text, text + sizeof(text) - 1, value).ptr = '\0';
    return std::strtod(text, nullptr);
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(ShortestFloat, WritesWhatWasTyped) {
    struct Case {
        float value;
        double decimal;
    };
    const Case cases[] = {
        {0.1f, 0.1},
        {-2.5f, -2.5},
        {1e-45f, 1e-45},               // the smallest subnormal
        {3.4028235e38f, 3.4028235e38}, // the largest float
        {1.1754944e-38f, 1.1754944e-38},
        {0.3f, 0.3},
        {16777216.0f, 16777216.0},
        {134217728.0f, 134217728.0}, // a whole number: fixed notation is shorter, so all digits
        {1e10f, 1e10},
        {-0.0f, -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimal);
        EXPECT_TRUE(sameBits(shortestFloatDecimal(c.value), c.decimal)) << shortestFloatDecimal(c.value);
    }
}

// The project form's numbers must not change with the standard library: every power of two
// and its neighbours (where the rounding interval is lopsided) and a spread of random bit
// patterns give the same decimal as std::to_chars.
TEST(ShortestFloat, MatchesToChars) {
    std::vector<float> values;
    for (int exponent = -149; exponent < 128; ++exponent) {
        const float power = std::ldexp(1.0f, exponent);
        for (const float value : {power, std::nextafter(power, 0.0f), std::nextafter(power, INFINITY)})
            values.insert(values.end(), {value, -value});
    }
    std::mt19937 random(29);
    for (int i = 0; i < 50000; ++i) {
        const uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
    }
    int mismatches = 0;
    for (const float value : values) {
        if (!std::isfinite(value)) continue;
        if (!sameBits(shortestFloatDecimal(value), toCharsDecimal(value)) && ++mismatches <= 5)
            ADD_FAILURE() << std::hexfloat << value << ": " << std::defaultfloat
                          << shortestFloatDecimal(value) << " against " << toCharsDecimal(value);
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
