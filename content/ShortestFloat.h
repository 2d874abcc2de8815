#pragma once

namespace beatline {

// The decimal with the fewest significant digits that reads back as `value` (the nearest
// to it when several have that many), as a double: what a JSON writer prints for a float
// that should look as typed ("0.1", not "0.10000000149011612"). Equal to the number that
// std::to_chars(float) writes, computed with printf and strtof only so that every standard
// library gives it. `value` must be finite.
double shortestFloatDecimal(float value);

} // namespace beatline
