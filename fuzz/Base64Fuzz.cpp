// Any bytes as Base64 text: decoding returns or throws ContentError, and what decodes
// encodes to text that decodes to the same bytes. Any bytes encoded decode back.
#include "content/Base64.h"
#include "content/ContentError.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<uint8_t> decoded = beatline::decodeBase64(text);
        if (beatline::decodeBase64(beatline::encodeBase64(decoded)) != decoded) std::abort();
    } catch (const beatline::ContentError&) {
    }
    const std::vector<uint8_t> bytes(data, data + size);
    if (beatline::decodeBase64(beatline::encodeBase64(bytes)) != bytes) std::abort();
    return 0;
}
