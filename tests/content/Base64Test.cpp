/*
 * Tests encodeBase64 and decodeBase64 with fixed encodings, decoding with or without padding in
 * either alphabet, rejection of malformed text, and round trips.
 */
#include "content/Base64.h"
#include "content/ContentError.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
    EXPECT_EQ(encodeBase64(bytesOf("")), "");
    EXPECT_EQ(encodeBase64(bytesOf("f")), "Zg==");
    EXPECT_EQ(encodeBase64(bytesOf("fo")), "Zm8=");
    EXPECT_EQ(encodeBase64(bytesOf("foo")), "Zm9v");
    // Every sextet of these bytes is 62 or 63, the two characters where the alphabets differ.
    EXPECT_EQ(encodeBase64(std::vector<uint8_t>{0xfb, 0xff, 0xfe}), "+//+");
}

TEST(Base64, DecodesBothAlphabetsAndAllPaddings) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    // Padding may be '=', '.' or absent, and '-' and '_' decode like '+' and '/'.
    const Case cases[] = {
        {"Zm9vYg==", bytesOf("foob")}, {"Zm9vYg", bytesOf("foob")},
        {"Zm9vYg..", bytesOf("foob")}, {"Zm9vYmE=", bytesOf("fooba")},
        {"Zm9vYmE", bytesOf("fooba")}, {"+//+", {0xfb, 0xff, 0xfe}},
        {"-__-", {0xfb, 0xff, 0xfe}},  {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
}

TEST(Base64, RejectsInvalidInput) {
    // A lone leftover character, '=' before the end, a space and an unknown symbol must each throw
    // ContentError with this one message.
    for (const char* text : {"Zm9v!", "Z", "Zm9vY", "=m9v", "Zm 9v", "Zm=v"}) {
        try {
            decodeBase64(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const ContentError& e) {
            EXPECT_STREQ(e.what(), "Input is not valid base64-encoded data.");
        }
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::vector<uint8_t> bytes(1000);
    // Because the step of 7 is odd, the first 256 entries hold each byte value once.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 256);
    // These lengths cover every remainder mod 3, twice over: 998, 999 and 1000 leave 2, 0 and 1.
    for (size_t length : {0, 1, 2, 3, 998, 999, 1000}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + length);
        EXPECT_EQ(decodeBase64(encodeBase64(part)), part);
    }
}

} // namespace
