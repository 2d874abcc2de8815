/*
 * Converts bytes to and from Base64 text. The encoder writes the standard alphabet with "="
 * padding. The decoder maps each character through a table built at compile time that also accepts
 * the URL-safe characters and two padding marks. Malformed input throws ContentError through one
 * shared helper.
 */
#include "content/Base64.h"

#include "content/ContentError.h"

#include <array>

namespace beatline {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;
constexpr int8_t kPadding = -2;

// Every entry starts as kInvalid and only alphabet characters get their 6-bit value, so any other
// character fails the group check in decodeBase64.
constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table)
        entry = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[uint8_t(kAlphabet[i])] = int8_t(i);
    // '-' and '_' take the values of '+' and '/', so text in either alphabet decodes to the same
    // bytes.
    table['-'] = 62;
    table['_'] = 63;
    table['='] = kPadding;
    table['.'] = kPadding;
    return table;
}

constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

[[noreturn]] void invalid() {
    throw ContentError("Input is not valid base64-encoded data.");
}

} // namespace

std::string encodeBase64(const uint8_t* data, size_t length) {
    std::string text;
    // One four-character group per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    text.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        text += kAlphabet[group >> 18];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    if (i < length) {
        const bool two = i + 1 < length;
        // A tail of one byte yields two characters plus "==", and a tail of two yields three
        // characters plus "=". For the single byte 0x4D the group is 0x4D0000, which indexes 19
        // and 16 and gives "TQ==".
        const uint32_t group = uint32_t(data[i]) << 16 | (two ? uint32_t(data[i + 1]) << 8 : 0);
        text += kAlphabet[group >> 18];
        text += kAlphabet[(group >> 12) & 63];
        text += two ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::vector<uint8_t> decodeBase64(const std::string& text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        // A final group may be short, where two or three characters stand for one or two bytes
        // without padding. A lone character cannot hold a whole byte and is refused.
        const size_t groupSize = std::min<size_t>(4, text.size() - i);
        if (groupSize == 1) invalid();
        // Slots past a short group stay kPadding, so an unpadded tail decodes exactly as if it
        // were padded.
        int8_t v[4] = {kPadding, kPadding, kPadding, kPadding};
        for (size_t k = 0; k < groupSize; ++k)
            v[k] = kDecode[uint8_t(text[i + k])];
        // The first two characters must be real letters. The last two may be letters or padding,
        // but padding in the third slot must be followed by padding in the fourth.
        if (v[0] < 0 || v[1] < 0 || v[2] == kInvalid || v[3] == kInvalid) invalid();
        if (v[2] == kPadding && v[3] != kPadding) invalid();
        bytes.push_back(uint8_t(v[0] << 2 | v[1] >> 4));
        if (v[2] >= 0) bytes.push_back(uint8_t((v[1] & 15) << 4 | v[2] >> 2));
        if (v[3] >= 0) bytes.push_back(uint8_t((v[2] & 3) << 6 | v[3]));
    }
    return bytes;
}

} // namespace beatline
