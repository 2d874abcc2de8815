#pragma once

#include <cstddef>
#include <cstdint>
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

// Inverse of compressText. Throws ContentError("Malformed data while uncompressing")
// on a token that reaches past the announced length or before the output start, and
// on an announced length above kMaxDecompressedLength. Input that ends early leaves
// the missing bytes zero.
std::string decompressText(const uint8_t* data, size_t length);
inline std::string decompressText(const std::vector<uint8_t>& data) {
    return decompressText(data.data(), data.size());
}

// Exclusive-or with the keystream restarted from kScramblerSeed; the same call unscrambles.
void scrambleBytes(uint8_t* data, size_t length);

} // namespace beatline
