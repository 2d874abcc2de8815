#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace beatline {

// Seed of the package scrambler's keystream. Every writer and reader of packages
// must agree on it; changing it makes existing packages unreadable.
inline constexpr int32_t kScramblerSeed = 871;

// Largest decompressed length a compressed text may announce. Protects the reader
// from allocating gigabytes because of one damaged header.
inline constexpr uint64_t kMaxDecompressedLength = uint64_t(1) << 30;

// Unsigned LEB128.
void appendVarint(std::vector<uint8_t>& out, uint64_t value);

// LZ77-style compression of one text with a fresh match table.
std::vector<uint8_t> compressText(const uint8_t* data, size_t length);
inline std::vector<uint8_t> compressText(const std::string& text) {
    return compressText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// How far an announced length may outrun what the tokens produce.
//
// A literal byte gives one output byte and a one-byte short match at most 11, but a long
// match names its length in a varint: n bytes of it can name up to 2^(7n) output bytes,
// and the compressor does write such matches for runs (1 MiB of spaces stores in about
// ten bytes). The greatest expansion per input byte therefore has no constant bound, and
// no ratio of announced to stored length tells a damaged header from a long run. The
// tokens themselves do: the decoder's output grows from what they have produced (P), not
// from the announced length N, and missing bytes are zero-filled only while N stays
// within 2 P + kMaxZeroFillBytes, which keeps every stream cut short by up to half of its
// output (and any text below 4 KiB) readable and costs a damaged header at most a small
// multiple of its input and of what its tokens make. Long runs are bounded across a
// package by the package's text budget (PackageIn).
inline constexpr uint64_t kMaxZeroFillBytes = 4096;

// The length a compressed text announces; nothing when its header is incomplete or
// longer than a varint may be (decompressText then says what is wrong).
std::optional<uint64_t> announcedTextLength(const uint8_t* data, size_t length);

// Inverse of compressText, in one pass that reads each input byte once. Throws
// ContentError("Malformed data while uncompressing") on a token that reaches past the
// announced length or before the output start, on an announced length above `maxLength`
// or kMaxDecompressedLength, and on one that its tokens cannot nearly produce (see
// kMaxZeroFillBytes). Input that ends a little early leaves the missing bytes zero.
std::string decompressText(const uint8_t* data, size_t length, uint64_t maxLength = kMaxDecompressedLength);
inline std::string decompressText(const std::vector<uint8_t>& data,
                                  uint64_t maxLength = kMaxDecompressedLength) {
    return decompressText(data.data(), data.size(), maxLength);
}

// Writes `length` bytes of `source`, unscrambled, to `destination` (the two may be the
// same). The keystream restarts at every call, so a blob done in pieces must use pieces
// of a multiple of kUnscramblePieceBytes (whole keystream periods; about 67 KB, which
// stays in the cache between unscrambling and its copy to the owner).
void unscrambleCopy(uint8_t* destination, const uint8_t* source, size_t length);
inline constexpr size_t kUnscramblePieceBytes = 12 * 5696;

// Exclusive-or with the keystream restarted from kScramblerSeed; the same call unscrambles.
void scrambleBytes(uint8_t* data, size_t length);

} // namespace beatline
