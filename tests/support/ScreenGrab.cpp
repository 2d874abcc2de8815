/*
 * Grabs the X screen into a binary PPM with ImageMagick's import, and compares two grabs within a
 * tolerance. grabScreen returns a Screen with width 0 on any failure, and screensMatch then
 * reports it as a failed grab. The parser accepts only P6 files whose maximum value is 255, that
 * is, 8 bits per channel.
 */
#include "tests/support/ScreenGrab.h"

#include "tests/support/Process.h"

#include <cstdlib>
#include <sstream>

namespace beatline::test {

namespace {

// The next header field of a binary PPM, past blanks and comments.
bool ppmField(std::istringstream& in, int& value) {
    // Comments may sit between any two header fields, so each field skips past them first.
    for (;;) {
        in >> std::ws;
        if (in.peek() != '#') break;
        std::string comment;
        std::getline(in, comment);
    }
    return bool(in >> value);
}

} // namespace

Screen grabScreen(const std::filesystem::path& scratch) {
    Screen screen;
    if (run({"import", "-silent", "-window", "root", "-depth", "8", "ppm:" + scratch.string()}) != 0)
        return screen;
    std::istringstream in(readText(scratch));
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    if (!(in >> magic) || magic != "P6" || !ppmField(in, width) || !ppmField(in, height) ||
        !ppmField(in, maximum) || maximum != 255)
        return screen;
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // consume pixel bytes that happen to look blank.
    in.get(); // the one blank that ends the header
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    // A file shorter than width × height × 3 bytes fails the read, and the grab counts as failed.
    if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return screen;
    screen.width = width;
    screen.height = height;
    screen.rgb = std::move(rgb);
    return screen;
}

::testing::AssertionResult screensMatch(const Screen& actual, const Screen& expected) {
    if (actual.width == 0 || expected.width == 0) return ::testing::AssertionFailure() << "a grab failed";
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << actual.width << "x" << actual.height << " against "
                                             << expected.width << "x" << expected.height;
    uint64_t total = 0;
    size_t farPixels = 0;
    const size_t pixels = size_t(actual.width) * size_t(actual.height);
    // For each pixel, adds every channel's difference to the total and keeps the largest channel
    // difference.
    for (size_t i = 0; i < pixels; ++i) {
        int largest = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int difference = std::abs(int(actual.rgb[i * 3 + c]) - int(expected.rgb[i * 3 + c]));
            total += uint64_t(difference);
            largest = std::max(largest, difference);
        }
        if (largest > 24) ++farPixels;
    }
    // For example, 100 pixels with a total of 450 give a mean of 1.5; one far pixel gives a share
    // of 0.01, which is above 0.005, so the match fails.
    const double mean = double(total) / double(pixels * 3);
    const double farShare = double(farPixels) / double(pixels);
    // Success also carries the figures, so a passing test can still print them.
    if (mean <= 2.0 && farShare <= 0.005)
        return ::testing::AssertionSuccess()
               << "mean difference " << mean << ", " << farPixels << " pixels far off";
    return ::testing::AssertionFailure() << "mean difference " << mean << " per channel, " << farPixels
                                         << " pixels (" << farShare * 100.0 << " %) differ by more than 24";
}

} // namespace beatline::test
