#pragma once

// The stored-text decoder written the plain way, to check the fast one against: one byte
// at a time, output grown as tokens produce it, the zero-fill rule applied at the end.

#include "content/StringCodec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace beatline::fuzz {

// A varint, or nothing when the input ends first; `bad` is set past 64 bits.
inline std::optional<uint64_t> referenceVarint(const uint8_t* in, size_t size, size_t& at, bool& bad) {
    uint64_t value = 0;
    for (unsigned i = 0;; ++i) {
        if (at == size) return std::nullopt;
        const uint8_t byte = in[at++];
        if (i == 9 && byte > 1) {
            bad = true;
            return std::nullopt;
        }
        value |= uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) return value;
    }
}

// The decoded text, or nothing where the decoder must refuse the input.
inline std::optional<std::string> referenceDecompress(const uint8_t* in, size_t size) {
    bool bad = false;
    size_t at = 0;
    const auto n = referenceVarint(in, size, at, bad);
    if (bad) return std::nullopt;
    if (!n) return std::string();
    if (*n > kMaxDecompressedLength) return std::nullopt;
    std::string out;
    while (out.size() < *n && at < size) {
        const auto token = referenceVarint(in, size, at, bad);
        if (bad) return std::nullopt;
        if (!token) break;
        if (*token & 1) {
            const uint64_t count = *token >> 1;
            if (count > *n - out.size()) return std::nullopt;
            for (uint64_t i = 0; i < count && at < size; ++i)
                out.push_back(char(in[at++]));
        } else {
            const uint64_t distance = *token >> 4;
            std::optional<uint64_t> k = (*token >> 1) & 7;
            if (*k == 0) {
                k = referenceVarint(in, size, at, bad);
                if (bad) return std::nullopt;
                if (!k) break;
            }
            if (distance > out.size() || *k > *n || out.size() + *k + 4 > *n) return std::nullopt;
            for (uint64_t i = 0; i < *k + 4; ++i)
                out.push_back(distance == 0 ? '\0' : out[out.size() - distance]);
        }
    }
    const uint64_t produced = out.size();
    if (*n > kMaxZeroFillBytes && *n - kMaxZeroFillBytes > 2 * produced) return std::nullopt;
    out.resize(*n, '\0');
    return out;
}

} // namespace beatline::fuzz
