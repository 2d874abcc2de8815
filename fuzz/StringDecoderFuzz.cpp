// Any bytes as a stored text: the decoder either returns or throws ContentError, and
// what it returns is what a plain byte-at-a-time decoder makes of the same bytes. Texts
// announcing more than a caller's budget are refused however their tokens look.
#include "content/ContentError.h"
#include "content/StringCodec.h"
#include "fuzz/ReferenceDecoder.h"

#include <cstdlib>

namespace {

// Texts of a legal long run may decode to up to kMaxDecompressedLength, and a few bytes
// that announce megabytes would cost milliseconds each: above this length the plain
// decoder only counts, and the outcome is compared while the tokens produce no more.
constexpr uint64_t kLargestCompared = uint64_t(64) << 10;

std::optional<std::string> decoded(const uint8_t* data, size_t size, uint64_t budget) {
    try {
        return beatline::decompressText(data, size, budget);
    } catch (const beatline::ContentError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto announced = beatline::announcedTextLength(data, size);
    // A budget below the announced length refuses the text before any output exists.
    if (announced && *announced > 0 && decoded(data, size, *announced - 1)) std::abort();
    if (announced && *announced > kLargestCompared) {
        if (decoded(data, size, kLargestCompared)) std::abort();
        // Without that budget the tokens decide: a text they cannot nearly produce is
        // refused having made no more output than they wrote (long legal runs are left
        // to the tests and the benchmarks).
        const beatline::fuzz::ReferenceTokens walk = beatline::fuzz::referenceCount(data, size);
        if (walk.produced > kLargestCompared) return 0;
        const bool refused = walk.malformed || beatline::fuzz::outrunsItsTokens(*announced, walk.produced);
        if (refused != !decoded(data, size, beatline::kMaxDecompressedLength)) std::abort();
        return 0;
    }
    if (decoded(data, size, beatline::kMaxDecompressedLength) !=
        beatline::fuzz::referenceDecompress(data, size))
        std::abort();
    return 0;
}
