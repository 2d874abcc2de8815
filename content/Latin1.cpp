/*
 * Converts between Latin-1 bytes and UTF-8 text in one pass each way. Encoding has no failure
 * path, since every byte is a code point below U+0100. Decoding stops at the first malformed
 * sequence or code point above U+00FF and reports it through the optional failure record.
 */
#include "content/Latin1.h"

namespace beatline {

std::string latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = uint8_t(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Bytes 0x80 to 0xFF become two bytes: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
            // 0xA9.
            utf8 += char(0xC0 | (byte >> 6));
            utf8 += char(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::optional<std::string> utf8ToLatin1(std::string_view utf8, Latin1Failure* failure) {
    std::string latin1;
    latin1.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = uint8_t(utf8[i]);
        if (lead < 0x80) {
            latin1 += char(lead);
            ++i;
            continue;
        }
        // Only the length of a sequence matters to find the character: validity of its
        // continuation bytes is checked as they are read.
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        char32_t character = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        // Leads below 0xC2 give length 0, so stray continuation bytes and two-byte overlong forms
        // fail. The bounds test keeps continuation reads inside the text.
        bool wellFormed = length != 0 && lead < 0xF5 && i + size_t(length) <= utf8.size();
        for (int k = 1; wellFormed && k < length; ++k) {
            const auto next = uint8_t(utf8[i + size_t(k)]);
            wellFormed = (next & 0xC0) == 0x80;
            character = (character << 6) | (next & 0x3F);
        }
        const char32_t shortest = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
        // Catches the longer overlong forms: E0 80 80 decodes to 0, which is below 0x800.
        wellFormed = wellFormed && character >= shortest;
        if (!wellFormed || character > 0xFF) {
            if (failure) *failure = {wellFormed ? character : 0, i};
            return std::nullopt;
        }
        latin1 += char(character);
        i += size_t(length);
    }
    return latin1;
}

} // namespace beatline
