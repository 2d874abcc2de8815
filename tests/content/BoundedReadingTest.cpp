// Crafted inputs of a few bytes that used to make the readers allocate gigabytes or
// escape as foreign exceptions; each must now cost little and end in one ContentError.
#include "content/ContentError.h"
#include "content/Data.h"
#include "content/Json.h"
#include "content/MappedFile.h"
#include "content/PackageStream.h"
#include "content/PackageTrailer.h"
#include "content/SideFiles.h"
#include "content/StringCodec.h"
#include "content/WholeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace beatline;

namespace {

using Bytes = std::vector<uint8_t>;

std::string errorOf(const auto& action) {
    try {
        action();
    } catch (const ContentError& e) {
        return e.what();
    }
    return "(no error)";
}

// A text announcing `announced` bytes whose tokens are one literal 'a' and then one
// long match of distance 1 and `matchLength` bytes.
Bytes runText(uint64_t announced, uint64_t matchLength) {
    Bytes stream;
    appendVarint(stream, announced);
    appendVarint(stream, 2 * 1 + 1);
    stream.push_back('a');
    appendVarint(stream, 16 * 1);
    appendVarint(stream, matchLength - 4);
    return stream;
}

// A package holding `count` strings whose stored bytes are `stream`.
Bytes packageOfTexts(const Bytes& stream, int count) {
    PackageOut out;
    for (int i = 0; i < count; ++i) {
        Bytes stored = stream;
        scrambleBytes(stored.data(), stored.size());
        out.writeU64(stored.size());
        out.bytes.insert(out.bytes.end(), stored.begin(), stored.end());
    }
    return out.bytes;
}

TEST(BoundedReading, TextAnnouncingFarMoreThanItsTokensIsRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        Bytes stream;
        bool accepted;
    };
    const Case cases[] = {
        // Five bytes announcing 2^30 - 1 and holding one literal: once 1 GiB zeroed.
        {"HeaderOfAGibibyte", {0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x03, 'a'}, false},
        {"HeaderOnlyOfAMebibyte", {0x80, 0x80, 0x40}, false},
        // A text that lacks a little keeps its zero-filled tail.
        {"HeaderOnlyOfFourKibibytes", {0x80, 0x20}, true},
        {"HalfOfItsTokensMissing", runText(20000, 10000), true},
        {"TwoThirdsMissing", runText(30000 + 4096, 10000), false},
        // A long run: its tokens do produce what it announces.
        {"LongRunOfOneByte", runText(1 << 20, (1 << 20) - 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            const uint64_t announced = *announcedTextLength(c.stream.data(), c.stream.size());
            EXPECT_EQ(decompressText(c.stream).size(), announced);
        } else {
            EXPECT_EQ(errorOf([&] { decompressText(c.stream); }), "Malformed data while uncompressing");
        }
    }
}

TEST(BoundedReading, OutputGrowsFromWhatTheTokensProduce) {
    // The output starts small and grows as tokens write: every step of growth keeps what
    // was written before it, the zero-filled tail included.
    const Bytes run = runText(1 << 20, (1 << 20) - 1);
    EXPECT_EQ(decompressText(run), std::string(1 << 20, 'a'));
    const Bytes truncatedLiteral = {0x0A, 0x0B, 'a', 'b'};
    EXPECT_EQ(decompressText(truncatedLiteral), "ab" + std::string(8, '\0'));
    // Literals, short matches and a long run, then the same with its last two bytes cut off.
    std::string text;
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i)
        text += "token" + std::to_string(random() % 50) + (i % 7 ? " " : "\n");
    text += std::string(200000, '=') + "end";
    const Bytes stream = compressText(text);
    EXPECT_EQ(decompressText(stream), text);
    const Bytes cut(stream.begin(), stream.end() - 2);
    EXPECT_EQ(decompressText(cut), text.substr(0, text.size() - 2) + std::string(2, '\0'));
    const Bytes badDistance = {0x0A, 0x03, 'a', 0x22};
    EXPECT_EQ(errorOf([&] { decompressText(badDistance); }), "Malformed data while uncompressing");
}

TEST(BoundedReading, HeaderLongerThanAVarintIsADamagedPackageText) {
    // Found by the string decoder's fuzzer: the budget check read the header first and let
    // the codec's error escape without the package's place.
    const Bytes header(11, 0xFF);
    EXPECT_FALSE(announcedTextLength(header.data(), header.size()));
    const Bytes package = packageOfTexts(header, 1);
    PackageIn in(package);
    EXPECT_EQ(errorOf([&] { in.readString("font name"); }),
              "Damaged package: font name at package offset 0: Malformed data while uncompressing");
}

TEST(BoundedReading, TextsOfOnePackageShareABudgetProportionalToItsSize) {
    // Each 18-byte text decodes to 4 MiB (a legal run); a few hundred bytes of them would
    // otherwise decode to gigabytes.
    const Bytes run = runText(4 << 20, (4 << 20) - 1);
    const Bytes package = packageOfTexts(run, 40);
    PackageIn in(package);
    const uint64_t budget = kTextBudgetBaseBytes + kTextBudgetPerPackageByte * package.size();
    const int fitting = int(budget / (4 << 20));
    for (int i = 0; i < fitting; ++i)
        ASSERT_EQ(in.readString("event name").size(), size_t(4) << 20) << i;
    const std::string error = errorOf([&] { in.readString("event name"); });
    EXPECT_NE(error.find("Damaged package: event name at package offset "), std::string::npos) << error;
    EXPECT_NE(error.find("more than the package's texts can hold"), std::string::npos) << error;
}

TEST(BoundedReading, NumberTooLargeForADoubleIsBadJsonWithItsPlace) {
    EXPECT_EQ(errorOf([] { parseJsonText("{\n  \"bpm\": 6e665\n}", "project.json"); }),
              "Bad JSON in project.json at line 2, column 15: "
              "[json.exception.out_of_range.406] number overflow parsing '6e665'");
    const std::string syntax = errorOf([] { parseJsonText("[1,\n2,,]", "p.json"); });
    EXPECT_EQ(syntax.rfind("Bad JSON in p.json at line 2, column 4: ", 0), 0u) << syntax;
}

TEST(BoundedReading, SideFileThatIsAFolderIsNamed) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "resources/music.mp3");
    const std::string error = errorOf([&] { SideFiles(dir.path()).read("resources/music.mp3"); });
    EXPECT_NE(error.find("resources/music.mp3 is a folder, not a file"), std::string::npos) << error;
    EXPECT_NE(errorOf([&] { MappedFile file((dir / "resources").string()); }).find("it is a folder"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { MappedFile file((dir / "none").string()); }).find("Cannot open"),
              std::string::npos);
}

TEST(MappedPackage, BlobsReadFromAMappedFileMatchTheirBytes) {
    // Blobs of several unscrambling pieces and odd lengths, behind a player and a trailer.
    std::mt19937 rng(7);
    PackageOut out;
    std::vector<Bytes> blobs;
    for (size_t length :
         {size_t(0), size_t(1), kUnscramblePieceBytes, 3 * kUnscramblePieceBytes + 17, size_t(1 << 20) + 3}) {
        Bytes blob(length);
        for (uint8_t& byte : blob)
            byte = uint8_t(rng());
        out.writeBlob(blob);
        blobs.push_back(std::move(blob));
    }
    out.writeString("end");
    Bytes executable(5000, 0x7F);
    appendPackage(executable, out.bytes);
    test::TempDir dir;
    writeWholeFile((dir / "playable").string(), executable.data(), executable.size());

    const MappedFile file((dir / "playable").string());
    ASSERT_EQ(file.size(), executable.size());
    const auto span = findAppendedPackage(file.data(), file.size());
    ASSERT_TRUE(span);
    EXPECT_EQ(span->offset, 5000u);
    EXPECT_EQ(span->size, out.bytes.size());
    PackageIn in(file, span->offset, span->size);
    for (const Bytes& blob : blobs)
        EXPECT_TRUE(in.readBlob() == blob) << blob.size();
    EXPECT_EQ(in.readString(), "end");
    EXPECT_EQ(in.remaining(), 0u);
    // Released pages read back the same bytes from the file.
    EXPECT_TRUE(std::equal(executable.begin(), executable.end(), file.data()));
}

TEST(MappedPackage, TrailerLongerThanTheFileIsDamaged) {
    Bytes file = {1, 2, 3, 0xFF, 0, 0, 0, 'D', 'E', 'M', 'O'};
    EXPECT_NE(errorOf([&] { findAppendedPackage(file.data(), file.size()); }).find("Damaged package"),
              std::string::npos);
    file.back() = 'X';
    EXPECT_FALSE(findAppendedPackage(file.data(), file.size()));
}

} // namespace
