#include "content/ShortestFloat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace beatline {

namespace {

// sign x mantissa x 10^exponent, with `digits` significant digits.
struct Decimal {
    int sign = 1;
    long long mantissa = 0;
    int exponent = 0;
    int digits = 0;

    double value() const {
        char text[40];
        std::snprintf(text, sizeof(text), "%llde%d", sign * mantissa, exponent);
        return std::strtod(text, nullptr);
    }
    bool readsBackAs(float single) const { return float(value()) == single; }
};

// The decimal with the fewest significant digits that reads back as `value`, the nearest
// one when several have as few. Nine digits always read back. At each length the correctly
// rounded decimal is the nearest; when it misses (it can fall just outside the narrower
// half of the interval below a power of two) the neighbour on the value's other side is
// the nearest one that may read back.
Decimal shortestScientific(float value) {
    const int sign = value < 0 ? -1 : 1;
    long long lowest = 1; // 10^(digits - 1), the smallest mantissa of that many digits
    for (int digits = 1; digits <= 9; ++digits, lowest *= 10) {
        char rounded[40];
        std::snprintf(rounded, sizeof(rounded), "%.*e", digits - 1, double(value));
        const char* at = rounded;
        long long mantissa = 0;
        for (; *at && *at != 'e'; ++at)
            if (*at >= '0' && *at <= '9') mantissa = mantissa * 10 + (*at - '0');
        const Decimal nearest{sign, mantissa, std::atoi(at + 1) - (digits - 1), digits};
        if (nearest.readsBackAs(value)) return nearest;
        Decimal neighbour = nearest;
        if (std::abs(nearest.value()) < std::abs(double(value))) {
            ++neighbour.mantissa;
        } else if (mantissa == lowest) { // below 1000 x 10^k comes 9999 x 10^(k-1)
            neighbour.mantissa = lowest * 10 - 1;
            --neighbour.exponent;
        } else {
            --neighbour.mantissa;
        }
        if (neighbour.readsBackAs(value)) return neighbour;
    }
    return {sign, 0, 0, 0}; // not reached for a finite value
}

} // namespace

double shortestFloatDecimal(float value) {
    if (value == 0) return double(value); // keeps the sign of -0
    const Decimal scientific = shortestScientific(value);
    // The shortest text wins, fixed notation on a tie. A whole number written in fixed
    // notation is as long whatever its last digits are, so there the nearest, exact one is
    // written: 134217728 rather than 1.3421773e+08.
    const int scientificLength = scientific.digits + (scientific.digits > 1 ? 1 : 0) + 4;
    const int wholeLength = scientific.digits + scientific.exponent;
    if (scientific.exponent >= 0 && wholeLength <= scientificLength) return std::nearbyint(double(value));
    return scientific.value();
}

} // namespace beatline
