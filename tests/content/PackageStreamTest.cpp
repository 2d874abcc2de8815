/*
 * Pins down the binary package format written by PackageOut and read back by PackageIn. It covers
 * little-endian unpadded primitives, strings compressed and then scrambled behind an 8-byte
 * length, and blobs whose keystream restarts for each blob. It also checks Data records,
 * writer-assigned reference ids, and errors that name what was being read and where.
 */
#include "content/PackageStream.h"
#include "content/ByteBuffer.h"
#include "content/ContentError.h"
#include "content/Data.h"
#include "content/StringCodec.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

TEST(PackageStream, PrimitivesAreLittleEndianAndUnpadded) {
    PackageOut out;
    out.writeBool(true);
    out.writeU8(0xab);
    out.writeI32(-2);
    out.writeU64(0x0102030405060708ull);
    out.writeF32(1.0f);
    // 18 bytes: bool 1, u8 0xab, -2 as fe ff ff ff, the u64 low byte first, and 1.0f (0x3f800000)
    // stored as 00 00 80 3f.
    const std::vector<uint8_t> expected = {1, 0xab, 0xfe, 0xff, 0xff, 0xff, 8, 7,    6,
                                           5, 4,    3,    2,    1,    0,    0, 0x80, 0x3f};
    EXPECT_EQ(out.bytes, expected);

    PackageIn in(out.bytes);
    EXPECT_TRUE(in.readBool());
    EXPECT_EQ(in.readU8(), 0xab);
    EXPECT_EQ(in.readI32(), -2);
    EXPECT_EQ(in.readU64(), 0x0102030405060708ull);
    EXPECT_EQ(in.readF32(), 1.0f);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(PackageStream, StringsAreCompressedThenScrambled) {
    PackageOut out;
    out.writeString("abc");
    ASSERT_EQ(out.bytes.size(), 8u + 5u);
    EXPECT_EQ(out.bytes[0], 5u); // stored length counts the compressed bytes
    std::vector<uint8_t> stored(out.bytes.begin() + 8, out.bytes.end());
    // Scrambling the stored bytes again yields the compressed text: 3 announces three bytes, and a
    // 0x07 token precedes the literals.
    scrambleBytes(stored.data(), stored.size());
    EXPECT_EQ(stored, (std::vector<uint8_t>{0x03, 0x07, 'a', 'b', 'c'}));

    PackageIn in(out.bytes);
    EXPECT_EQ(in.readString(), "abc");
}

TEST(PackageStream, EmptyBlobIsEightZeroBytes) {
    PackageOut out;
    ByteBuffer().toBinary(out);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(8, 0));
    PackageIn in(out.bytes);
    EXPECT_TRUE(ByteBuffer(in).empty());
}

TEST(PackageStream, KeystreamRestartsForEveryBlobAndWritingLeavesTheBufferPlain) {
    const ByteBuffer buffer(std::vector<uint8_t>{'x', 'y', 'z'});
    PackageOut out;
    buffer.toBinary(out);
    buffer.toBinary(out);
    EXPECT_EQ(buffer.bytes, (std::vector<uint8_t>{'x', 'y', 'z'}));
    // Both 11-byte records (8-byte length plus 3 bytes) match, so each blob's keystream starts
    // afresh. Byte 8 differing from 'x' shows the payload is scrambled, while the source buffer
    // stays plain.
    EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.begin() + 11, out.bytes.begin() + 11));
    EXPECT_NE(out.bytes[8], 'x');

    PackageIn in(out.bytes);
    EXPECT_EQ(ByteBuffer(in).bytes, buffer.bytes);
    EXPECT_EQ(ByteBuffer(in).bytes, buffer.bytes);
}

TEST(PackageStream, ReadsPastTheEndNameWhatAndWhere) {
    PackageOut out;
    out.writeU64(1000); // a blob that claims more than the package holds
    out.writeU8(1);
    PackageIn in(out.bytes);
    try {
        in.readBlob("texture image");
        FAIL();
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("texture image"), std::string::npos) << e.what();
        // The message names the label passed to readBlob and offset 0, where the oversized length
        // was read.
        EXPECT_NE(std::string(e.what()).find("offset 0"), std::string::npos) << e.what();
    }
}

TEST(PackageStream, CountsThatCannotFitAreRefusedBeforeAllocating) {
    PackageOut out;
    out.writeU64(~0ull);
    PackageIn in(out.bytes);
    // ~0 entries of 8 bytes cannot fit in what remains, so readCount throws instead of allocating.
    EXPECT_THROW(in.readCount("events", 8), ContentError);
}

TEST(PackageStream, DataRecordIsNameThenBlob) {
    Data data;
    data.name = "notes.txt";
    data.buffer->bytes = {1, 2, 3};
    PackageOut out;
    data.toBinary(out);
    PackageIn in(out.bytes);
    Data read(in);
    EXPECT_EQ(read.name, "notes.txt");
    EXPECT_EQ(read.buffer->bytes, data.buffer->bytes);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(PackageStream, ReferencesAreWriterIdsAndZeroForNone) {
    PackageOut out;
    int a = 0, b = 0;
    EXPECT_EQ(out.assignId(&a), 1u);
    EXPECT_EQ(out.assignId(&b), 2u);
    // Ids start at 1 in first-seen order and repeat for a pointer already seen; 0 is written for a
    // null reference.
    EXPECT_EQ(out.assignId(&a), 1u);
    out.writeReference(&b);
    out.writeReference(nullptr);
    PackageIn in(out.bytes);
    EXPECT_EQ(in.readReference(), 2u);
    EXPECT_EQ(in.readReference(), 0u);
}

} // namespace
