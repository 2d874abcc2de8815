// Any bytes as a stored text: the decoder either returns or throws ContentError, and
// what it returns is what a plain byte-at-a-time decoder makes of the same bytes.
#include "content/ContentError.h"
#include "content/StringCodec.h"
#include "fuzz/ReferenceDecoder.h"

#include <cstdlib>

// Texts of a legal long run may decode to up to kMaxDecompressedLength; the plain
// decoder would take minutes on those, so inputs announcing more are left to the tests.
constexpr uint64_t kLargestChecked = uint64_t(16) << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto announced = beatline::announcedTextLength(data, size);
    if (announced && *announced > kLargestChecked) return 0;
    std::optional<std::string> decoded;
    try {
        decoded = beatline::decompressText(data, size);
    } catch (const beatline::ContentError&) {
    }
    if (decoded != beatline::fuzz::referenceDecompress(data, size)) std::abort();
    return 0;
}
