// Tests of the string codec.
//
// Besides the format's byte examples, the optimised compressor is compared byte
// for byte with a plain transcription of the specified algorithm (referenceCompress),
// and the optimised decompressor with a plain transcription of the decoder
// (referenceDecompress), on real, generated, random and fuzzed inputs.

#include "content/StringCodec.h"
#include "content/ContentError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace beatline {
namespace {

using Bytes = std::vector<uint8_t>;

std::string toString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
Bytes toBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Renders bytes as uppercase two-digit hex pairs joined by single spaces, for example {0x0A, 0x1A}
// gives "0A 1A", so expectations can be written as readable strings and mismatches print legibly.
std::string hex(const Bytes& bytes) {
    std::ostringstream out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        static const char digits[] = "0123456789ABCDEF";
        // The high nibble indexes the digit table first, then the low nibble; no separator is
        // written before the first pair.
        out << (i ? " " : "") << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
    }
    return out.str();
}

// Concatenates the piece the given number of times; zero times gives an empty string, and the
// reserve avoids repeated reallocation for large repeats.
std::string repeat(const std::string& piece, size_t times) {
    std::string result;
    result.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        result += piece;
    return result;
}

// Each byte is the low eight bits of one mt19937 output, so the same seed always gives the same
// bytes and failures can be reproduced.
std::string randomBytes(size_t length, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string result(length, '\0');
    for (char& c : result)
        c = char(rng() & 0xFF);
    return result;
}

// The alphabet must not be empty because each character is chosen by the generator output modulo
// its size; small alphabets give many repeated substrings.
std::string randomText(size_t length, const std::string& alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string result(length, '\0');
    for (char& c : result)
        c = alphabet[rng() % alphabet.size()];
    return result;
}

// Shader-like lines with varying numbers: compressible, but not trivially.
std::string generatedShaderText(size_t minimumLength, uint32_t seed) {
    // Lines are appended until the text reaches at least the requested length, so the result can
    // overshoot by up to one line; a fixed seed yields a fixed text.
    std::mt19937 rng(seed);
    static const char* const names[] = {"color", "uv", "beat", "glow", "offset", "ray", "normal", "fade"};
    std::string text = "#version 150\nuniform float beat;\nuniform vec2 resolution;\nout vec4 fragColor;\n";
    while (text.size() < minimumLength) {
        const char* a = names[rng() % 8];
        const char* b = names[rng() % 8];
        text += "    vec3 " + std::string(a) + std::to_string(rng() % 100) + " = mix(" + b + ", vec3(" +
                std::to_string(rng() % 1000 / 1000.0).substr(0, 5) + ", " + std::to_string(rng() % 17) +
                ".0, sin(beat * " + std::to_string(rng() % 64) + ".25)), " + a + ".x);\n";
        // About one line in sixteen also opens a new function block, which varies the line
        // structure.
        if (rng() % 16 == 0) text += "}\n\nvoid effect" + std::to_string(rng() % 1000) + "() {\n";
    }
    return text;
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode reads the bytes unchanged, with no newline translation; on open failure the
    // check records a failure and the function returns an empty string.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The shader sources and the glTF JSON files of the test data, sorted by path.
std::vector<std::filesystem::path> testdataTextFiles() {
    namespace fs = std::filesystem;
    const fs::path root = BEATLINE_TESTDATA_DIR;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const fs::path& path = entry.path();
        // The path relative to the root uses forward slashes on every platform, so the starts-with
        // test for "shaders/" works everywhere; rfind at position 0 is a prefix check.
        const std::string relative = fs::relative(path, root).generic_string();
        if (relative.rfind("shaders/", 0) == 0 || path.extension() == ".gltf") files.push_back(path);
    }
    // Directory iteration order is unspecified, so sorting keeps test order and concatenated
    // content the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// ---------------------------------------------------------------------------------
// Plain transcriptions of the reference algorithms, kept deliberately naive.

void referenceVarint(Bytes& out, uint64_t value) {
    // Unsigned LEB128: seven bits per byte, low bits first, with the high bit set while more bits
    // remain; the do-while emits a single 0x00 for zero, and 300 becomes 0xAC 0x02.
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(byte);
    } while (value);
}

// Greedy compressor: a varint length header, then tokens; at each position with five or more bytes
// left, the next five bytes are hashed into one of 4096 buckets whose recent positions are match
// candidates, the candidate with the largest positive gain wins, and a match is only taken when it
// is at least five bytes long; all other bytes gather in a pending literal run.
Bytes referenceCompress(const std::string& text) {
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    Bytes out;
    referenceVarint(out, n);
    // Each bucket holds 13 values: index 0 is the round-robin write counter (0 to 11), then 12
    // slots holding a position plus one, so 0 marks an empty slot.
    std::vector<uint64_t> table(4096 * 13, 0); // per bucket: counter, then 12 slots
    Bytes pending;
    // A literal run is written as the odd token 2 * count + 1 followed by the raw bytes; three
    // pending bytes give token 0x07, and an empty run writes nothing.
    auto flush = [&] {
        if (pending.empty()) return;
        referenceVarint(out, 2 * pending.size() + 1);
        out.insert(out.end(), pending.begin(), pending.end());
        pending.clear();
    };
    size_t pos = 0;
    while (pos < n) {
        // The last four bytes cannot fill a five-byte hash window, so they always become literals.
        if (n - pos < 5) {
            pending.push_back(in[pos++]);
            continue;
        }
        // A 32-bit multiply-and-xor hash over exactly five bytes; the uint32 arithmetic wraps
        // modulo 2^32.
        uint32_t hash = 0x811C9DC5u;
        for (size_t i = 0; i < 5; ++i) {
            hash ^= in[pos + i];
            hash *= 16777619u;
        }
        uint64_t* bucket = &table[(hash % 4096) * 13];
        const uint64_t c = bucket[0];
        size_t bestGain = 0, bestLength = 0, bestDistance = 0;
        for (uint64_t k = 1; k <= 12; ++k) {
            // k = 1 visits slot c - 1 (mod 12), the most recently written one, and k = 12 reaches
            // slot c, the oldest; slots fill in counter order, so the first empty slot means no
            // older entries exist.
            const uint64_t slot = (c + 12 - k) % 12;
            const uint64_t value = bucket[1 + slot];
            if (value == 0) break;
            const size_t p = value - 1;
            size_t g = 0;
            // A candidate may come from a hash collision and match fewer than five bytes; the
            // extension may run up to the end of the input and may overlap the current position,
            // because decoding copies one byte at a time.
            if (in[p] == in[pos])
                while (pos + g < n && in[p + g] == in[pos + g])
                    ++g;
            const uint64_t d = pos - p;
            const uint64_t x = 16 * d;
            // The cost is the varint size of 16 * distance: one byte up to 127, then two, three or
            // four; distance 1 gives x = 16 and cost 1, while distance 29000 gives x = 464000 and
            // cost 3.
            size_t cost = 1 + (x > 127) + (x > 16383) + (x > 2097151);
            if (g >= 8) {
                const uint64_t y = g - 4;
                cost += 1 + (y > 127) + (y > 16383) + (y > 2097151);
            }
            // The gain is zero when the cost reaches or exceeds the length, and zero gain is never
            // chosen; because only a strictly larger gain replaces the best, equal gains keep the
            // newer candidate.
            const size_t gain = cost > g ? 0 : g - cost;
            if (gain > bestGain) {
                bestGain = gain;
                bestLength = g;
                bestDistance = d;
            }
        }
        // The current position is stored only after scanning, so it never matches itself; when the
        // bucket is full it overwrites the oldest slot. Positions skipped inside a match are never
        // stored.
        bucket[1 + c] = pos + 1;
        bucket[0] = (c + 1) % 12;
        // Ten 'a' bytes: position 0 has an empty bucket and becomes a literal; position 1 hashes
        // the same five bytes, finds p = 0, extends to g = 9 with distance 1, cost 1 and gain 8,
        // giving a match; so the output is 0A, literal 03 61, then a match token.
        if (bestLength >= 5) {
            flush();
            // The short form keeps k = length - 4 from 1 to 7 in bits 1-3 of an even token, with
            // the distance above bit 4: length 9 at distance 1 gives 2 * (8 + 5) = 0x1A. From k =
            // 8 upward the k bits are zero and k follows as its own varint: length 12 at distance
            // 1 gives 10 08.
            const uint64_t k = bestLength - 4;
            if (k < 8) {
                referenceVarint(out, 2 * (8 * bestDistance + k));
            } else {
                referenceVarint(out, 16 * bestDistance);
                referenceVarint(out, k);
            }
            pos += bestLength;
        } else {
            pending.push_back(in[pos++]);
        }
    }
    flush();
    return out;
}

// Thrown by the varint reader and caught in referenceDecompress, so an over-long varint anywhere
// becomes a rejection.
struct Malformed {};

// Reads a varint; nullopt when the input ends first; throws Malformed past 64 bits.
std::optional<uint64_t> referenceReadVarint(const Bytes& in, size_t& at) {
    uint64_t value = 0;
    for (unsigned i = 0;; ++i) {
        if (at == in.size()) return std::nullopt;
        const uint8_t byte = in[at++];
        if (i == 9 && byte > 1) // an eleventh byte, or bits above 63
            throw Malformed{};
        value |= uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) return value;
    }
}

// The decoded text, or nullopt where the decoder must fail.
std::optional<std::string> referenceDecompress(const Bytes& in) {
    try {
        size_t at = 0;
        const auto n = referenceReadVarint(in, at);
        // An empty or truncated header decodes to an empty string, not an error.
        if (!n) return std::string();
        if (*n > kMaxDecompressedLength) return std::nullopt;
        std::string out(*n, '\0');
        uint64_t cursor = 0;
        // Once the cursor reaches the announced length, remaining input is never read, which is
        // why trailing invalid tokens are accepted.
        while (cursor < *n && at < in.size()) {
            const auto token = referenceReadVarint(in, at);
            if (!token) break;
            if (*token & 1) {
                const uint64_t count = *token >> 1;
                // Checking count > *n on its own stops a huge count, up to 2^63 - 1, from wrapping
                // cursor + count around.
                if (cursor + count > *n || count > *n) return std::nullopt;
                bool ended = false;
                for (uint64_t i = 0; i < count; ++i) {
                    // When the input ends inside a literal run, the bytes already copied stay and
                    // the rest of the output remains zero.
                    if (at == in.size()) {
                        ended = true;
                        break;
                    }
                    out[cursor++] = char(in[at++]);
                }
                if (ended) break;
            } else {
                // The distance is everything above bit 4; bits 1-3 hold the short-form k, and zero
                // there means k follows as its own varint.
                const uint64_t distance = *token >> 4;
                std::optional<uint64_t> k = (*token >> 1) & 7;
                if (*k == 0) {
                    k = referenceReadVarint(in, at);
                    if (!k) break;
                }
                // Testing *k > *n first keeps cursor + *k + 4 from wrapping for k near 2^64. A
                // distance of 0 passes this check and copies bytes onto themselves.
                if (distance > cursor || *k > *n || cursor + *k + 4 > *n) return std::nullopt;
                const uint64_t length = *k + 4;
                // The forward byte-by-byte copy lets a match overlap its own output: after "ab",
                // distance 2 and length 7 produce "ababababa".
                for (uint64_t i = 0; i < length; ++i)
                    out[cursor + i] = out[cursor - distance + i];
                cursor += length;
            }
        }
        // A text whose tokens make less than half of what it announces (beyond a few
        // kilobytes) is damaged, not short.
        if (*n > kMaxZeroFillBytes && *n - kMaxZeroFillBytes > 2 * cursor) return std::nullopt;
        return out;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

// Passes only when decompressText throws ContentError with exactly this message; returning
// normally is reported with the stream in hex, and any other exception type escapes and fails the
// test.
void expectMalformed(const Bytes& stream) {
    try {
        decompressText(stream);
        ADD_FAILURE() << "no error for " << hex(stream);
    } catch (const ContentError& error) {
        EXPECT_STREQ(error.what(), "Malformed data while uncompressing") << hex(stream);
    }
}

// Sizes are asserted first so a length mismatch stops early; EXPECT_TRUE on the strings avoids
// printing megabytes of text on failure.
void expectRoundTrip(const std::string& text) {
    const Bytes compressed = compressText(text);
    const std::string restored = decompressText(compressed);
    ASSERT_EQ(restored.size(), text.size());
    EXPECT_TRUE(restored == text);
}

// ---------------------------------------------------------------------------------
// Varint

TEST(StringCodecVarint, EncodesUnsignedLeb128) {
    // The largest values need ten bytes, and the tenth byte carries only bit 63, which is why it
    // is 0x01 in both of the last cases.
    const std::vector<std::pair<uint64_t, Bytes>> cases = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {uint64_t(1) << 63, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {~uint64_t(0), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& [value, expected] : cases) {
        // The leading 0xEE byte checks that appendVarint appends after existing content and leaves
        // it unchanged.
        Bytes out = {0xEE};
        appendVarint(out, value);
        Bytes withPrefix = {0xEE};
        withPrefix.insert(withPrefix.end(), expected.begin(), expected.end());
        EXPECT_EQ(out, withPrefix) << value;
    }
}

// ---------------------------------------------------------------------------------
// The byte examples of the format

struct ByteExample {
    const char* name;
    std::string text;
    Bytes compressed;
};

// Lets gtest print a parameter by its name instead of dumping the struct bytes.
void PrintTo(const ByteExample& example, std::ostream* out) {
    *out << example.name;
}

class StringCodecExample : public testing::TestWithParam<ByteExample> {};

TEST_P(StringCodecExample, CompressesToTheSpecifiedBytes) {
    const ByteExample& example = GetParam();
    // Comparing hex strings makes a mismatch show readable byte lists.
    EXPECT_EQ(hex(compressText(example.text)), hex(example.compressed));
}

TEST_P(StringCodecExample, DecompressesBack) {
    const ByteExample& example = GetParam();
    EXPECT_EQ(decompressText(example.compressed), example.text);
}

// AbcdeFourTimes traced: header 0x14 = 20, a literal run of five (0x0B), then a match at distance
// 5 of length 15; k = 11 needs the long form, so 16 * 5 = 0x50 and then 0x0B.
INSTANTIATE_TEST_SUITE_P(FormatExamples, StringCodecExample,
                         testing::Values(ByteExample{"Empty", "", {0x00}},
                                         ByteExample{"Abc", "abc", {0x03, 0x07, 0x61, 0x62, 0x63}},
                                         ByteExample{"TenA", std::string(10, 'a'), {0x0A, 0x03, 0x61, 0x1A}},
                                         ByteExample{"AbcdeFourTimes",
                                                     repeat("abcde", 4),
                                                     {0x14, 0x0B, 0x61, 0x62, 0x63, 0x64, 0x65, 0x50, 0x0B}}),
                         [](const testing::TestParamInfo<ByteExample>& info) {
                             // The example's name becomes the test name suffix, so each case is
                             // reported separately.
                             return std::string(info.param.name);
                         });

TEST(StringCodec, ExamplesMatchTheReferenceTranscription) {
    // Keeps the reference honest: it must reproduce the format's examples too.
    EXPECT_EQ(hex(referenceCompress("")), "00");
    EXPECT_EQ(hex(referenceCompress("abc")), "03 07 61 62 63");
    EXPECT_EQ(hex(referenceCompress(std::string(10, 'a'))), "0A 03 61 1A");
    EXPECT_EQ(hex(referenceCompress(repeat("abcde", 4))), "14 0B 61 62 63 64 65 50 0B");
}

TEST(StringCodec, ShortTextsAreOneLiteralRun) {
    // Fewer than five bytes can never be hashed, so the whole text is one literal run: "abcd"
    // becomes 04 09 61 62 63 64.
    for (const std::string text : {"a", "ab", "abc", "abcd"}) {
        Bytes expected = {uint8_t(text.size()), uint8_t(2 * text.size() + 1)};
        expected.insert(expected.end(), text.begin(), text.end());
        EXPECT_EQ(compressText(text), expected) << text;
    }
}

TEST(StringCodec, LongMatchesUseTheLongForm) {
    // 'a' then a match of 11 (short form, K = 7) and of 12 (long form, K = 8).
    EXPECT_EQ(hex(compressText(std::string(12, 'a'))), "0C 03 61 1E");
    EXPECT_EQ(hex(compressText(std::string(13, 'a'))), "0D 03 61 10 08");
}

// ---------------------------------------------------------------------------------
// Round trips

TEST(StringCodecRoundTrip, EmptyAndShort) {
    expectRoundTrip("");
    expectRoundTrip("x");
    expectRoundTrip("abcd");
    expectRoundTrip("abcde");
    expectRoundTrip("hello, hello, hello world");
    // The explicit length keeps the embedded zero bytes, which a plain C-string constructor would
    // stop at.
    expectRoundTrip(std::string("\0\0\0\0\0\0\0\0\0\xff", 10));
}

TEST(StringCodecRoundTrip, TextLargerThanOneMebibyte) {
    // About 1.5 MiB, so the stream header and distances exceed what one mebibyte of input needs.
    const std::string text = generatedShaderText(1536 * 1024, 7);
    ASSERT_GT(text.size(), size_t(1) << 20);
    const Bytes compressed = compressText(text);
    EXPECT_LT(compressed.size(), text.size() / 2);
    EXPECT_EQ(decompressText(compressed), text);
}

TEST(StringCodecRoundTrip, IncompressibleRandomBytes) {
    const std::string data = randomBytes(1 << 20, 11);
    // Random bytes rarely give a five-byte match with positive gain, so nearly everything stays
    // literal.
    const Bytes compressed = compressText(data);
    // One literal run, give or take a chance match: barely larger than the input.
    EXPECT_LE(compressed.size(), data.size() + 16);
    EXPECT_EQ(decompressText(compressed), data);
}

TEST(StringCodecRoundTrip, HighlyRepetitiveData) {
    for (const std::string& data :
         {std::string(1 << 20, 'a'), repeat("abc", 100000), repeat("0123456789abcdefXYZ", 50000),
          std::string(1 << 16, '\0'), repeat(randomBytes(4096, 3), 64)}) {
        const Bytes compressed = compressText(data);
        // The bound allows one twentieth of the input plus a constant that covers the 4096 random
        // bytes, which can only be stored as literals on their first occurrence.
        EXPECT_LT(compressed.size(), data.size() / 20 + 4200);
        EXPECT_TRUE(decompressText(compressed) == data);
    }
}

TEST(StringCodecRoundTrip, TestdataShadersAndGltf) {
    const auto files = testdataTextFiles();
    // Guards against an empty or misconfigured test data directory making the test pass trivially.
    ASSERT_GE(files.size(), 10u) << "test data missing under " << BEATLINE_TESTDATA_DIR;
    std::string all;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::string text = readFile(path);
        ASSERT_FALSE(text.empty());
        expectRoundTrip(text);
        // Each real file must also match the reference transcription byte for byte, not just
        // round-trip.
        EXPECT_EQ(compressText(text), referenceCompress(text));
        all += text;
    }
    // Concatenating the files lets matches reach across file boundaries and over longer distances.
    const Bytes compressed = compressText(all);
    EXPECT_LT(compressed.size(), all.size() / 2);
    EXPECT_EQ(decompressText(compressed), all);
}

// Every prefix from 0 to 300 bytes covers the under-five tail, the first possible match and each
// boundary in between.
TEST(StringCodecRoundTrip, EveryLengthUpTo300) {
    const std::string source = generatedShaderText(300, 5);
    for (size_t length = 0; length <= 300; ++length)
        expectRoundTrip(source.substr(0, length));
}

// ---------------------------------------------------------------------------------
// Byte-exact agreement with the plain transcription

TEST(StringCodecReference, AgreesOnVariedInputs) {
    std::vector<std::string> inputs = {
        generatedShaderText(200000, 1), randomBytes(100000, 2), std::string(5000, 'z'),
        repeat("abcde", 1000),          repeat("aaaab", 2000),
    };
    // Small alphabets fill buckets, force wrap-around of the round-robin counter, hash
    // collisions, equal gains and short (< 5) best candidates.
    for (uint32_t seed = 0; seed < 40; ++seed) {
        const std::string alphabets[] = {"ab", "abc", "abcd", "aab", "0123456789abcdef"};
        // The length varies from 1 to 20000: seed 1 gives 998, and seed 21 gives 1 + 20937 % 20000
        // = 938.
        inputs.push_back(randomText(1 + seed * 997 % 20000, alphabets[seed % 5], seed));
    }
    // Text with long-distance repeats and runs.
    {
        std::string text = randomText(30000, "abcdefghijklmnopqrstuvwxyz ", 99);
        // The copy of 20000 bytes starting at offset 1000 lands at position 30000, a distance of
        // 29000 whose 16 * d varint takes three bytes.
        text += text.substr(1000, 20000);
        text += std::string(300, ' ');
        text += text.substr(5, 400) + text.substr(29000, 3000);
        inputs.push_back(text);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes expected = referenceCompress(inputs[i]);
        const Bytes actual = compressText(inputs[i]);
        // Sizes are compared first and contents with ASSERT_TRUE, so a mismatch stops the loop
        // without dumping large vectors.
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_TRUE(actual == expected);
        EXPECT_EQ(decompressText(actual), inputs[i]);
    }
}

TEST(StringCodecReference, EachStringStartsWithAFreshTable) {
    // The table is reused between calls internally; the output must not notice.
    const std::string big = generatedShaderText(100000, 4);
    const std::string small = big.substr(500, 3000);
    // The expected bytes are computed before any compressText call, so they cannot depend on state
    // left by earlier compressions.
    const Bytes smallAlone = referenceCompress(small);
    EXPECT_EQ(compressText(big), referenceCompress(big));
    // Compressing small right after big, and then again, would expose table entries carried over
    // from the previous call.
    EXPECT_EQ(compressText(small), smallAlone);
    EXPECT_EQ(compressText(small), smallAlone);
    // Lengths cycle from 0 to 63 over 1000 calls, mixing texts too short to hash with ones that
    // match.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(compressText(small.substr(0, size_t(i) % 64)),
                  referenceCompress(small.substr(0, size_t(i) % 64)));
}

// ---------------------------------------------------------------------------------
// Malformed and truncated streams

struct MalformedCase {
    const char* name;
    Bytes stream;
};

void PrintTo(const MalformedCase& malformedCase, std::ostream* out) {
    *out << malformedCase.name;
}

class StringCodecMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(StringCodecMalformed, Throws) {
    // The decoder and the reference must both reject each case, which keeps the two rule sets in
    // step.
    expectMalformed(GetParam().stream);
    EXPECT_FALSE(referenceDecompress(GetParam().stream).has_value());
}

// DistanceAtStart traced: header 5, token 0x12 is even with k = 1 and distance 1, which is larger
// than the cursor 0, so it is rejected.
INSTANTIATE_TEST_SUITE_P(
    Malformed, StringCodecMalformed,
    testing::Values(
        // match of distance 1 before any output
        MalformedCase{"DistanceAtStart", {0x05, 0x12}},
        // after "a", a short match of distance 2
        MalformedCase{"DistanceBeyondOutput", {0x05, 0x03, 0x61, 0x22}},
        // after "a", a long match of distance 2, K = 8
        MalformedCase{"LongDistanceBeyondOutput", {0x0F, 0x03, 0x61, 0x20, 0x08}},
        // N = 2, a literal run of 3
        MalformedCase{"LiteralPastEnd", {0x02, 0x07, 0x61, 0x62, 0x63}},
        // N = 2, a literal run of 3 whose bytes are missing
        MalformedCase{"LiteralPastEndTruncated", {0x02, 0x07}},
        // N = 6, "a" then a match of 9
        MalformedCase{"ShortMatchPastEnd", {0x06, 0x03, 0x61, 0x1A}},
        // N = 9, "a" then a long match of 14
        MalformedCase{"LongMatchPastEnd", {0x09, 0x03, 0x61, 0x10, 0x0A}},
        // K = 2^64 - 1: K + 4 must not wrap around
        MalformedCase{"MatchLengthOverflow",
                      {0x0A, 0x03, 0x61, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        // literal run of 2^63 - 1 bytes
        MalformedCase{"LiteralLengthHuge",
                      {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        // N = 2^30 + 1
        MalformedCase{"HeaderAboveLimit", {0x81, 0x80, 0x80, 0x80, 0x04}},
        // N = 2^64 - 1
        MalformedCase{"HeaderHuge", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        // header of eleven bytes
        MalformedCase{"HeaderVarintTooLong",
                      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
        // header whose tenth byte sets bit 64
        MalformedCase{"HeaderVarintAbove64Bits",
                      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}},
        // token of eleven bytes
        MalformedCase{"TokenVarintTooLong",
                      {0x05, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
        // long-match K of eleven bytes
        MalformedCase{
            "LengthVarintTooLong",
            {0x0A, 0x03, 0x61, 0x10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        // a valid stream followed by a bad token before the output is complete
        MalformedCase{"BadTokenAfterGoodOnes", {0x0A, 0x03, 0x61, 0x12, 0x72}}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

struct LenientCase {
    const char* name;
    Bytes stream;
    std::string text;
};

void PrintTo(const LenientCase& lenientCase, std::ostream* out) {
    *out << lenientCase.name;
}

class StringCodecLenient : public testing::TestWithParam<LenientCase> {};

// Both the decoder and the reference must give the exact text, including the zero bytes that fill
// positions no token wrote.
TEST_P(StringCodecLenient, DecodesWithZerosForMissingBytes) {
    EXPECT_EQ(decompressText(GetParam().stream), GetParam().text);
    EXPECT_EQ(referenceDecompress(GetParam().stream), GetParam().text);
}

using namespace std::string_literals;

// MissingTokens traced: header 10, literal 'a', then 0x12 copies five bytes at distance 1 for
// "aaaaaa", and the four bytes no token reached stay zero. NonCanonicalVarints reads 0x83 0x00 as
// 3 and 0x87 0x80 0x00 as 7. With a zero header, no token is read.
INSTANTIATE_TEST_SUITE_P(
    Lenient, StringCodecLenient,
    testing::Values(
        LenientCase{"EmptyInput", {}, ""}, LenientCase{"TruncatedHeader", {0x80}, ""},
        LenientCase{"TruncatedLongHeader", {0xFF, 0xFF, 0x01 | 0x80}, ""},
        LenientCase{"HeaderOnly", {0x05}, "\0\0\0\0\0"s},
        LenientCase{"TruncatedToken", {0x05, 0x03, 0x61, 0x80}, "a\0\0\0\0"s},
        LenientCase{"TruncatedLiteral", {0x05, 0x0B, 0x61, 0x62}, "ab\0\0\0"s},
        LenientCase{"TruncatedLongMatchLength", {0x0A, 0x03, 0x61, 0x10}, "a\0\0\0\0\0\0\0\0\0"s},
        LenientCase{"TruncatedLongMatchLengthVarint", {0x0A, 0x03, 0x61, 0x10, 0x88}, "a\0\0\0\0\0\0\0\0\0"s},
        LenientCase{"MissingTokens", {0x0A, 0x03, 0x61, 0x12}, "aaaaaa\0\0\0\0"s},
        LenientCase{"ExtraInputIgnored", {0x03, 0x07, 0x61, 0x62, 0x63, 0xFF, 0xFF, 0x00}, "abc"},
        LenientCase{"ExtraInvalidTokenIgnored", {0x03, 0x07, 0x61, 0x62, 0x63, 0x7F}, "abc"},
        LenientCase{"ZeroLengthHeaderWithTokens", {0x00, 0x07, 0x61}, ""},
        LenientCase{"NonCanonicalVarints", {0x83, 0x00, 0x87, 0x80, 0x00, 0x61, 0x62, 0x63}, "abc"},
        LenientCase{"TenByteVarint",
                    {0x03, 0x87, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x61, 0x62, 0x63},
                    "abc"},
        // Distance 0 copies the bytes onto themselves: they stay zero.
        LenientCase{"DistanceZero", {0x07, 0x03, 0x61, 0x02, 0x03, 0x62}, "a\0\0\0\0\0b"s},
        // Overlapping short match: distance 2, 7 bytes.
        LenientCase{"OverlappingMatch", {0x09, 0x05, 0x61, 0x62, 0x26}, "ababababa"}),
    [](const testing::TestParamInfo<LenientCase>& info) { return std::string(info.param.name); });

TEST(StringCodecDecoder, AgreesWithTheReferenceOnFuzzedStreams) {
    std::mt19937 rng(1234);
    // Streams built token by token with mostly plausible values, then mutated.
    for (int round = 0; round < 3000; ++round) {
        // About a third of the streams announce under 64 bytes, so runs and matches often overrun
        // the header.
        const uint64_t n = rng() % 3 == 0 ? rng() % 64 : rng() % 3000;
        Bytes stream;
        appendVarint(stream, n);
        uint64_t produced = 0;
        const int tokens = int(rng() % 40);
        for (int t = 0; t < tokens; ++t) {
            // The first token is always a literal run, so later matches usually have output to
            // copy from.
            if (rng() % 3 == 0 || produced == 0) {
                const uint64_t count = rng() % 4 == 0 ? rng() % 200 : rng() % 20;
                appendVarint(stream, 2 * count + 1);
                for (uint64_t i = 0; i < count; ++i)
                    stream.push_back(uint8_t(rng()));
                produced += count;
            } else {
                // About one distance in eight is zero; the others fall within 20 or within the
                // output produced plus two, so some reach beyond the output and must be rejected.
                const uint64_t distance = rng() % 8 == 0 ? 0 : 1 + rng() % (rng() % 2 ? 20 : produced + 2);
                const uint64_t length = 5 + (rng() % 2 ? rng() % 8 : rng() % 300);
                const uint64_t k = length - 4;
                // Short lengths still use the long form a quarter of the time, a legal encoding
                // that the decoder has to accept.
                if (k < 8 && rng() % 4 != 0) {
                    appendVarint(stream, 2 * (8 * distance + k));
                } else {
                    appendVarint(stream, 16 * distance);
                    appendVarint(stream, k);
                }
                produced += length;
            }
        }
        // Mutations 0 and 3 leave the stream unchanged, 1 truncates it to a shorter length, and 2
        // flips a single bit.
        const int mutation = int(rng() % 4);
        if (mutation == 1 && !stream.empty()) stream.resize(rng() % stream.size());
        if (mutation == 2 && !stream.empty()) stream[rng() % stream.size()] ^= uint8_t(1u << (rng() % 8));
        // The reference decides each case: the decoder must then return exactly the same text or
        // throw ContentError.
        const auto expected = referenceDecompress(stream);
        if (expected) {
            std::string actual;
            ASSERT_NO_THROW(actual = decompressText(stream)) << hex(stream);
            ASSERT_TRUE(actual == *expected) << hex(stream);
        } else {
            ASSERT_THROW(decompressText(stream), ContentError) << hex(stream);
        }
    }
    // Valid streams of real compressor output, truncated at every length.
    const Bytes compressed = compressText(generatedShaderText(3000, 3) + std::string(100, 'q'));
    // Every prefix of real compressor output, the empty one included, must decode leniently and
    // agree with the reference.
    for (size_t length = 0; length <= compressed.size(); ++length) {
        const Bytes prefix(compressed.begin(), compressed.begin() + ptrdiff_t(length));
        const auto expected = referenceDecompress(prefix);
        ASSERT_TRUE(expected.has_value());
        ASSERT_TRUE(decompressText(prefix) == *expected) << length;
    }
}

// ---------------------------------------------------------------------------------
// Scrambler

std::vector<int64_t> seedSequence() {
    // The states from the seed to 1, computed wide so an int32 overflow would show.
    std::vector<int64_t> states;
    // Each step halves an even state or maps an odd one to 3s + 1; the loop stops at 1, or after
    // 100000 states as a guard.
    int64_t s = kScramblerSeed;
    do {
        s = (s & 1) ? 3 * s + 1 : s / 2;
        states.push_back(s);
    } while (s != 1 && states.size() < 100000);
    return states;
}

// The keystream depends only on the index within one call: step the state, replace 1 with the
// seed, and emit the low byte.
Bytes referenceKeystream(size_t length) {
    Bytes keystream;
    int32_t s = kScramblerSeed;
    for (size_t i = 0; i < length; ++i) {
        s = (s & 1) ? 3 * s + 1 : s / 2;
        if (s == 1) s = kScramblerSeed;
        keystream.push_back(uint8_t(s & 0xFF));
    }
    return keystream;
}

TEST(StringCodecScrambler, SeedSequenceStaysInsideInt32) {
    EXPECT_EQ(kScramblerSeed, 871);
    const auto states = seedSequence();
    ASSERT_EQ(states.back(), 1) << "the sequence from the seed must reach 1";
    // The run from the seed to 1 takes 178 steps, and since 1 becomes the seed again, the
    // keystream repeats every 178 bytes.
    EXPECT_EQ(states.size(), 178u); // the keystream period
    EXPECT_EQ(*std::max_element(states.begin(), states.end()), 190996);
    EXPECT_LT(*std::max_element(states.begin(), states.end()), int64_t(1) << 31);
}

TEST(StringCodecScrambler, FirstKeystreamBytes) {
    // Scrambling zeros exposes the keystream directly; the first state is 3 * 871 + 1 = 2614 =
    // 0xA36, whose low byte is 0x36, and the next is 1307 = 0x51B, giving 0x1B.
    Bytes zeros(180, 0);
    scrambleBytes(zeros.data(), zeros.size());
    EXPECT_EQ(hex(Bytes(zeros.begin(), zeros.begin() + 8)), "36 1B 52 A9 FC 7E BF 3E");
    EXPECT_EQ(zeros[176], 0x02); // the state 2, just before 1
    EXPECT_EQ(zeros[177], 0x67); // 1 is replaced by the seed, 871 = 0x367
    EXPECT_EQ(zeros[178], 0x36); // and the period starts over
    EXPECT_EQ(zeros[179], 0x1B);
}

TEST(StringCodecScrambler, MatchesTheReferenceKeystream) {
    const Bytes keystream = referenceKeystream(100000);
    // Lengths around the period (178) and the internal block (5696), and odd offsets.
    for (size_t length : {0, 1, 7, 63, 64, 65, 177, 178, 179, 5695, 5696, 5697, 11392, 12000, 100000}) {
        // Offset 3 starts the scramble at an unaligned address, and the keystream must still begin
        // at the first scrambled byte.
        for (size_t offset : {0, 3}) {
            Bytes buffer(length + offset, 0);
            scrambleBytes(buffer.data() + offset, length);
            ASSERT_TRUE(std::equal(buffer.begin() + ptrdiff_t(offset), buffer.end(), keystream.begin()))
                << length << " at offset " << offset;
        }
    }
}

TEST(StringCodecScrambler, TwiceIsIdentity) {
    // The lengths are chosen so each one seeds its own random data.
    for (size_t length : {0, 1, 100, 178, 5696, 70000}) {
        const std::string original = randomBytes(length, uint32_t(length));
        Bytes buffer = toBytes(original);
        scrambleBytes(buffer.data(), buffer.size());
        if (length > 0) {
            // The first keystream byte is 0x36, which is not zero, so any non-empty buffer
            // changes.
            EXPECT_NE(toString(buffer), original);
        }
        scrambleBytes(buffer.data(), buffer.size());
        EXPECT_EQ(toString(buffer), original);
    }
}

TEST(StringCodecScrambler, RestartsForEveryCall) {
    const std::string text = "first blob|second blob";
    Bytes whole = toBytes(text);
    scrambleBytes(whole.data(), whole.size());
    Bytes first = toBytes("first blob"), second = toBytes("second blob");
    scrambleBytes(first.data(), first.size());
    scrambleBytes(second.data(), second.size());
    // The first byte of each call uses the same keystream byte.
    EXPECT_EQ(first[0] ^ uint8_t('f'), second[0] ^ uint8_t('s'));
    // The first byte of the whole text and of the first blob use the same keystream position.
    EXPECT_EQ(first[0], whole[0]);
    // Offset 11 skips "first blob|"; there those bytes use keystream positions 11 onward and so
    // differ from the second blob scrambled alone.
    EXPECT_NE(Bytes(whole.begin() + 11, whole.end()), second);
    // Calling again on the same bytes restarts too, giving the plain bytes back.
    scrambleBytes(second.data(), second.size());
    EXPECT_EQ(toString(second), "second blob");
}

TEST(StringCodecScrambler, PackageStringComposition) {
    // A package string: compress, then scramble; reading unscrambles, then decompresses.
    const std::string text = readFile(std::filesystem::path(BEATLINE_TESTDATA_DIR) / "shaders/edge.frag");
    const Bytes compressed = compressText(text);
    Bytes stored = compressed;
    // The stored form is the compressed bytes run through the keystream; a second pass restores
    // them before decompression.
    scrambleBytes(stored.data(), stored.size());
    EXPECT_NE(stored, compressed);
    scrambleBytes(stored.data(), stored.size());
    EXPECT_EQ(decompressText(stored), text);
}

} // namespace
} // namespace beatline
