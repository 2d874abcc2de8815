// Any bytes as a text: compressing then decompressing gives them back, and the plain
// reference decoder reads the compressed form the same way.
#include "content/StringCodec.h"
#include "fuzz/ReferenceDecoder.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> compressed = beatline::compressText(data, size);
    const std::string restored = beatline::decompressText(compressed);
    if (restored.size() != size || (size > 0 && std::memcmp(restored.data(), data, size) != 0)) std::abort();
    const std::optional<std::string> reference =
        beatline::fuzz::referenceDecompress(compressed.data(), compressed.size());
    if (!reference || *reference != restored) std::abort();
    return 0;
}
