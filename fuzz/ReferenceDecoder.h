#pragma once

// The stored-text decoder written the plain way, to check the fast one against: one byte
// at a time, output grown as tokens produce it, the zero-fill rule applied at the end.

#include "content/StringCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace beatline::fuzz {

// The oracle's own branches are not what the fuzzer should steer by, and tracing them
// costs a fifth of every execution: they are left out of coverage.
#define BEATLINE_ORACLE __attribute__((no_sanitize("coverage")))

// A varint, or nothing when the input ends first; `bad` is set past 64 bits.
BEATLINE_ORACLE inline std::optional<uint64_t> referenceVarint(const uint8_t* in, size_t size, size_t& at,
                                                               bool& bad) {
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

struct ReferenceTokens {
    uint64_t produced = 0;  // bytes written before the input ended or a token was refused
    bool malformed = false; // a token the decoder must refuse
};

// Walks the tokens after the header announcing `n` bytes, appending what they write to
// `out` when it is given.
BEATLINE_ORACLE inline ReferenceTokens referenceTokens(const uint8_t* in, size_t size, size_t at, uint64_t n,
                                                       std::string* out) {
    bool bad = false;
    ReferenceTokens walk;
    uint64_t& produced = walk.produced;
    const auto refuse = [&] {
        walk.malformed = true;
        return walk;
    };
    while (produced < n && at < size) {
        const auto token = referenceVarint(in, size, at, bad);
        if (bad) return refuse();
        if (!token) break;
        if (*token & 1) {
            const uint64_t count = *token >> 1;
            if (count > n - produced) return refuse();
            const uint64_t take = std::min<uint64_t>(count, size - at);
            if (out) out->append(reinterpret_cast<const char*>(in + at), size_t(take));
            at += size_t(take);
            produced += take;
        } else {
            const uint64_t distance = *token >> 4;
            std::optional<uint64_t> k = (*token >> 1) & 7;
            if (*k == 0) {
                k = referenceVarint(in, size, at, bad);
                if (bad) return refuse();
                if (!k) break;
            }
            if (distance > produced || *k > n || produced + *k + 4 > n) return refuse();
            if (out) {
                // Byte by byte from `distance` back, so an overlapping match repeats itself.
                const size_t from = out->size();
                out->resize(from + size_t(*k + 4), '\0');
                for (size_t i = from; distance != 0 && i < out->size(); ++i)
                    (*out)[i] = (*out)[i - distance];
            }
            produced += *k + 4;
        }
    }
    return walk;
}

// True when a text announcing `n` bytes whose tokens produce `produced` must be refused.
BEATLINE_ORACLE inline bool outrunsItsTokens(uint64_t n, uint64_t produced) {
    return n > kMaxDecompressedLength || (n > kMaxZeroFillBytes && n - kMaxZeroFillBytes > 2 * produced);
}

// The decoded text, or nothing where the decoder must refuse the input.
BEATLINE_ORACLE inline std::optional<std::string> referenceDecompress(const uint8_t* in, size_t size) {
    bool bad = false;
    size_t at = 0;
    const auto n = referenceVarint(in, size, at, bad);
    if (bad) return std::nullopt;
    if (!n) return std::string();
    if (*n > kMaxDecompressedLength) return std::nullopt;
    std::string out;
    const ReferenceTokens walk = referenceTokens(in, size, at, *n, &out);
    if (walk.malformed || outrunsItsTokens(*n, walk.produced)) return std::nullopt;
    out.resize(*n, '\0');
    return out;
}

// What the tokens of a text announcing `n` bytes produce, found without writing it.
BEATLINE_ORACLE inline ReferenceTokens referenceCount(const uint8_t* in, size_t size) {
    bool bad = false;
    size_t at = 0;
    const auto n = referenceVarint(in, size, at, bad);
    if (bad) return {0, true};
    if (!n) return {};
    return referenceTokens(in, size, at, *n, nullptr);
}

} // namespace beatline::fuzz
