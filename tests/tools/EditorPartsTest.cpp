// The editor server's parts that need no GL and no server: the door checks, the atomic
// save, what a PUT body becomes, versions, ranges and the music overview.
#include "tools/editor/AtomicSave.h"
#include "tools/editor/EditorSecurity.h"
#include "tools/editor/EditorServer.h"
#include "tools/editor/MusicOverview.h"
#include "tools/editor/PreviewWindow.h"
#include "tools/editor/ProjectEdits.h"

#include "production/ProjectFormat.h"

#include "content/Base64.h"
#include "content/SystemError.h"
#include "content/WholeFile.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wave.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace beatline;
using namespace beatline::tool;

namespace {

// Writes the file directly, not through saveAtomically, so a test can lay down a starting file or
// stray leftovers without creating a backup or a temporary file.
void writeText(const std::filesystem::path& path, const std::string& text) {
    writeWholeFile(path.string(), text.data(), text.size());
}

// Saves in a child process that dies once the new text is on the disk beside the old file;
// returns the child's exit status (3 when it died there).
int saveKilledAfterItsTemporaryFile(const std::filesystem::path& path) {
    // The fork gives the save its own process, so the hook's _exit stops the save partway without
    // ending the test; the parent then looks at what is left on disk.
    const pid_t child = fork();
    if (child == 0) {
        // The third argument is a hook that saveAtomically runs once the temporary file is
        // written. _exit skips destructors and atexit handlers, so nothing in the child tidies up
        // after the save.
        saveAtomically(path, "{\"bpm\": 99.0}\n", [] { _exit(3); });
        // This line runs only if the hook never ran. It exits with 0, and the caller's expectation
        // of 3 then fails.
        _exit(0);
    }
    int status = 0;
    // The function returns -1 for a failed fork, a failed wait, or a child ended by a signal
    // rather than by exiting, so none of these can be read as status 3.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

// Eight tokens must all be lower-case hex and all differ. Each hex digit carries 4 bits, so size*4
// >= 128 requires at least 32 characters.
TEST(EditorSecurity, TokensAreLongRandomAndHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const std::string token = makeToken();
        EXPECT_GE(token.size() * 4, 128u);
        // find_first_not_of returns npos only when every character is in the set, so one
        // upper-case letter fails the check.
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    // The set drops duplicates, so 8 entries means none of the eight tokens repeated.
    EXPECT_EQ(seen.size(), 8u);
}

TEST(EditorSecurity, OnlyLoopbackHostsWithOurPort) {
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:5000", true},       {"localhost:5000", true},
        {"LocalHost:5000", true},       {"127.0.0.1:5001", false},
        {"127.0.0.1", false},           {"localhost", false},
        {"evil.example:5000", false},   {"localhost.evil:5000", false},
        {"127.0.0.1.evil:5000", false}, {"0.0.0.0:5000", false},
        {"[::1]:5000", false},          {"", false},
        {"x127.0.0.1:5000", false},     {":5000", false},
        {"localhost:50000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostAllowed(c.host, 5000), c.allowed) << c.host;
}

// The scheme word matches in any case and may be followed by several spaces. Another scheme, no
// scheme, nothing after the scheme, or no space ("Bearerabc") all yield an empty token.
TEST(EditorSecurity, BearerTokensAndComparison) {
    const struct {
        const char* header;
        const char* token;
    } cases[] = {
        {"Bearer abc", "abc"}, {"bearer abc", "abc"}, {"BEARER abc", "abc"}, {"Bearer   abc", "abc"},
        {"Basic abc", ""},     {"Bearer ", ""},       {"Bearerabc", ""},     {"abc", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bearerToken(c.header), c.token) << c.header;
    // tokensEqual must also reject a shorter token and the empty token, not just a different last
    // byte.
    EXPECT_TRUE(tokensEqual("abc", "abc"));
    EXPECT_FALSE(tokensEqual("abd", "abc"));
    EXPECT_FALSE(tokensEqual("ab", "abc"));
    EXPECT_FALSE(tokensEqual("", "abc"));
}

TEST(EditorSecurity, OnlyThePagesOwnOriginChangesAnything) {
    const struct {
        const char* origin;
        bool allowed;
    } cases[] = {
        {"", true},
        {"http://127.0.0.1:5000", true},
        {"HTTP://127.0.0.1:5000", true},
        {"http://evil.example", false},
        {"http://127.0.0.1:5001", false},
        {"https://127.0.0.1:5000", false},
        {"null", false},
        {"http://127.0.0.1:5000.evil", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(originAllowed(c.origin, "127.0.0.1:5000"), c.allowed) << c.origin;
    // The host also matches in any case: "localhost" in the origin is accepted against "LocalHost"
    // as the allowed host.
    EXPECT_TRUE(originAllowed("http://localhost:5000", "LocalHost:5000"));
}

// The first save has no earlier file, so it makes no backup. Each later save keeps the file it
// replaces at backupPathOf, so after three saves the backup holds "second\n", not "first\n".
TEST(AtomicSave, ReplacesTheFileAndKeepsThePreviousOne) {
    test::TempDir dir;
    const auto path = dir / "project.json";
    saveAtomically(path, "first\n");
    EXPECT_EQ(test::readText(path), "first\n");
    EXPECT_FALSE(std::filesystem::exists(backupPathOf(path)));
    saveAtomically(path, "second\n");
    saveAtomically(path, "third\n");
    EXPECT_EQ(test::readText(path), "third\n");
    EXPECT_EQ(test::readText(backupPathOf(path)), "second\n");
    // Nothing else is left beside them.
    size_t files = 0;
    // The count of directory entries shows that no temporary file remains; the loop variable
    // itself is not used.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 2u);
}

// The process dies once the new text is on the disk beside the old file: the old file is
// still there, whole.
TEST(AtomicSave, ASaveInterruptedAfterTheTemporaryFileLeavesTheOldFileIntact) {
    test::TempDir dir;
    const auto path = dir / "project.json";
    writeText(path, "{\"bpm\": 120.0}\n");
    // Status 3 confirms the child reached the hook. Any other value means the save never got
    // there, and the check on the next line would prove nothing.
    EXPECT_EQ(saveKilledAfterItsTemporaryFile(path), 3) << "the save was not interrupted where it should be";
    EXPECT_EQ(test::readText(path), "{\"bpm\": 120.0}\n");
    // An exception at the same point (a failed step) leaves nothing behind either.
    EXPECT_THROW(saveAtomically(path, "x", [] { throw SystemError("write", "stop"); }), SystemError);
    EXPECT_EQ(test::readText(path), "{\"bpm\": 120.0}\n");
}

// A save killed after its temporary file, and one killed between the backup's two names,
// leave files that the next start removes; nothing else beside them goes.
TEST(AtomicSave, WhatAKilledSaveLeftIsRemovedAndNothingElse) {
    test::TempDir dir;
    const auto path = dir / "project.json";
    writeText(path, "{}\n");
    saveKilledAfterItsTemporaryFile(path);
    // project.json.bak.new is the name left when a save dies between the backup's two names.
    writeText(dir / "project.json.bak.new", "{}\n");
    // These names are close to the leftovers' names, but removeSaveLeftovers must keep every one
    // of them.
    for (const char* kept :
         {"project.json.bak", ".project.json.notes", "project.json.XXXXXX", ".other.json.abcdef"})
        writeText(dir / kept, "x");
    const std::vector<std::string> removed = removeSaveLeftovers(path);
    // Exactly two files go: the killed save's temporary file and project.json.bak.new.
    EXPECT_EQ(removed.size(), 2u);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"project.json", "project.json.bak", ".project.json.notes",
                                           "project.json.XXXXXX", ".other.json.abcdef"}));
    // The project file still holds the text it had before the killed save.
    EXPECT_EQ(test::readText(path), "{}\n");
}

// The folder does not exist, so creating the temporary file fails first. The error must carry the
// target path and name mkstemp as the call that failed.
TEST(AtomicSave, AFolderItCannotWriteToIsAnErrorNamingTheFile) {
    try {
        saveAtomically("/nonexistent-folder/project.json", "x");
        // This line runs only if saveAtomically returned without throwing.
        FAIL() << "no error";
    } catch (const SystemError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/project.json"), std::string::npos)
            << error.what();
        EXPECT_EQ(error.call(), "mkstemp");
    }
}

TEST(ProjectEdits, BodiesThatAreNotProjectDocuments) {
    const struct {
        std::string body;
        const char* errorHas; // empty: accepted
    } cases[] = {
        {"{\"bpm\": 120.0, \"events\": []}", ""},
        {"{}", ""},
        {"", "Bad JSON"},
        {"not json", "Bad JSON"},
        {"{\"bpm\": 120.0", "Bad JSON"},
        {"[1, 2]", "JSON object, not array"},
        {"\"text\"", "JSON object, not string"},
        {"42", "JSON object, not number"},
        {"{\"a\": \"\xff\"}", "Bad JSON"},
        {std::string(65, '[') + std::string(65, ']'), "more than 64 deep"},
        {std::string(1000000, '['), "more than 64 deep"},
        // Brackets inside strings are text, not nesting.
        {"{\"name\": \"" + std::string(200, '[') + "\"}", ""},
    };
    // A body that is not an object gets an error naming its JSON kind, and invalid UTF-8 ("\xff")
    // is Bad JSON. A million unclosed brackets must report the depth limit rather than Bad JSON,
    // so depth is judged before the text as a whole is rejected.
    for (const auto& c : cases) {
        const ProjectBody parsed = parseProjectBody(c.body);
        if (std::string(c.errorHas).empty()) {
            // Only the first 40 characters are printed, because one body is a million bytes long.
            EXPECT_TRUE(parsed.document.has_value()) << c.body.substr(0, 40) << ": " << parsed.error;
        } else {
            EXPECT_FALSE(parsed.document.has_value()) << c.body.substr(0, 40);
            EXPECT_NE(parsed.error.find(c.errorHas), std::string::npos) << parsed.error;
        }
    }
}

// The written text must end in a newline and parse back equal to the input. 0.1 must be written as
// 0.1, not as a long expansion, and the non-ASCII name must survive the round trip.
TEST(ProjectEdits, TheSavedTextReadsBackAsTheSameDocument) {
    const ProjectBody parsed =
        parseProjectBody(R"({"bpm": 128.5, "events": [{"name": "ä", "start_beat": 0.1}]})");
    ASSERT_TRUE(parsed.document);
    const std::string text = writeProjectDocument(*parsed.document);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(Json::parse(text), *parsed.document);
    EXPECT_NE(text.find("\"start_beat\": 0.1\n"), std::string::npos)
        << "floats are written in their shortest form: " << text;
}

// versionTag gives a quoted tag of the written text. Two spellings of one document write the same
// text and share a tag; a changed value gives a different tag.
TEST(ProjectEdits, VersionsNameTheDocumentAndIfMatchComparesThemStrongly) {
    const std::string version = versionTag(writeProjectDocument(Json::parse(R"({"bpm": 120.0})")));
    EXPECT_EQ(version.front(), '"');
    EXPECT_EQ(version.back(), '"');
    EXPECT_EQ(version, versionTag(writeProjectDocument(Json::parse("{ \"bpm\" :   120.0 }"))));
    EXPECT_NE(version, versionTag(writeProjectDocument(Json::parse(R"({"bpm": 121.0})"))));
    // ifMatchAllows reads a list: "*" (spaces allowed) or any listed tag equal to the version
    // passes. A weak W/ tag, a different tag, an empty header and the tag without its quotes never
    // pass.
    const struct {
        std::string ifMatch;
        bool allowed;
    } cases[] = {
        {version, true},
        {"*", true},
        {" * ", true},
        {"\"x\", " + version, true},
        {"W/" + version, false},
        {"\"x\"", false},
        {"", false},
        {version.substr(1, version.size() - 2), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ifMatchAllows(c.ifMatch, version), c.allowed) << c.ifMatch;

    test::TempDir dir;
    const auto path = dir / "project.json";
    // A missing file has no document and the fixed version "\"missing\"".
    EXPECT_FALSE(readDiskDocument(path).document);
    EXPECT_EQ(readDiskDocument(path).version, "\"missing\"");
    writeText(path, "{\"bpm\": 120.0,");
    // A file that does not parse gets an error naming project.json and a version starting with
    // "\"broken-".
    const DiskDocument broken = readDiskDocument(path);
    EXPECT_FALSE(broken.document);
    EXPECT_NE(broken.error.find("project.json does not read"), std::string::npos) << broken.error;
    EXPECT_TRUE(broken.version.starts_with("\"broken-")) << broken.version;
    writeText(path, "{\"bpm\":120.0}");
    // The tag comes from the parsed and rewritten document, so the compact spelling on disk
    // matches the tag made from the spaced spelling above.
    EXPECT_EQ(readDiskDocument(path).version, version) << "the version is the document's, not its spelling";
    // With a held version given, a file whose text is not the editor's own writing is still read
    // and returned, even when its version equals the held one.
    EXPECT_EQ(readDiskDocument(path, version).document, Json::parse("{\"bpm\":120.0}"))
        << "another spelling of the held version is read";

    // The text the editor wrote for the held version is that version, not read again; any
    // other text is.
    writeText(path, writeProjectDocument(Json::parse(R"({"bpm": 120.0})")));
    // Here the file is exactly the text writeProjectDocument makes for the held version, so only
    // the version comes back, without a document.
    const DiskDocument held = readDiskDocument(path, version);
    EXPECT_EQ(held.version, version);
    EXPECT_FALSE(held.document);
    const std::string other = versionTag(writeProjectDocument(Json::parse(R"({"bpm": 121.0})")));
    // Against a different held version, the same file is read and returned.
    EXPECT_EQ(readDiskDocument(path, other).document, Json::parse(R"({"bpm": 120.0})"));
}

TEST(ProjectEdits, NumbersInRequestsAreDecimal) {
    const struct {
        const char* text;
        std::optional<double> number;
        std::optional<int> whole;
    } cases[] = {
        {"16", 16.0, 16},   {"-2.5", -2.5, {}}, {"1e3", 1000.0, {}}, {"0x10", {}, {}},
        {"0X10", {}, {}},   {"inf", {}, {}},    {"nan", {}, {}},     {"", {}, {}},
        {" 1", {}, {}},     {"1 ", {}, {}},     {"+1", {}, {}},      {"99999999999", 99999999999.0, {}},
        {"0010", 10.0, 10},
    };
    // decimalNumber accepts plain decimal text with an optional '-' and exponent. It refuses hex,
    // inf, nan, empty text, surrounding spaces and '+'. decimalWhole also refuses fractions,
    // exponents (even "1e3") and values too big for int, such as 99999999999. Leading zeros read
    // as decimal, so "0010" is 10.
    for (const auto& c : cases) {
        EXPECT_EQ(decimalNumber(c.text), c.number) << c.text;
        EXPECT_EQ(decimalWhole(c.text), c.whole) << c.text;
    }
}

// The file here is 1000 bytes, so the last byte is 999. An open end or an end past the file is cut
// to 999. "-10" means the final ten bytes, 990 to 999, and a suffix longer than the file starts at
// 0. A start at 1000 or beyond, or "-0", is unsatisfiable. Several ranges, a reversed range, hex
// or another unit all fall back to the whole file.
TEST(EditorServer, OneRangeOfTheMusic) {
    using Kind = ByteRange::Kind;
    const struct {
        const char* range;
        Kind kind;
        size_t first;
        size_t last;
    } cases[] = {
        {"", Kind::Whole, 0, 0},
        {"bytes=0-99", Kind::Part, 0, 99},
        {"bytes=900-", Kind::Part, 900, 999},
        {"bytes=900-5000", Kind::Part, 900, 999},
        {"bytes=-10", Kind::Part, 990, 999},
        {"bytes=-5000", Kind::Part, 0, 999},
        {"bytes=999-999", Kind::Part, 999, 999},
        {"bytes=1000-", Kind::Unsatisfiable, 0, 0},
        {"bytes=5000-6000", Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", Kind::Unsatisfiable, 0, 0},
        {"bytes=0-1,5-6", Kind::Whole, 0, 0}, // several: the whole file, as a server may answer
        {"bytes=5-1", Kind::Whole, 0, 0},
        {"bytes=0x10-", Kind::Whole, 0, 0},
        {"items=0-1", Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        const ByteRange range = byteRangeOf(c.range, 1000);
        EXPECT_EQ(range.kind, c.kind) << c.range;
        // first and last are compared only for Part; for the other kinds their values are not
        // checked.
        if (c.kind != Kind::Part) continue;
        EXPECT_EQ(range.first, c.first) << c.range;
        EXPECT_EQ(range.last, c.last) << c.range;
    }
}

TEST(MusicOverview, ASineShowsAsItsLevelAndItsFrequency) {
    // 2 s of a 1378.125 Hz sine (32 frames a period) at half scale.
    const int frequency = 44100;
    // A period of 32 frames and 16384, half of 32768, as amplitude. The test reads pcm as two
    // interleaved channels: pcm.size()/2 frames and a channel count of 2.
    const std::vector<int16_t> pcm = test::sineFrames(2 * frequency, 32, 16384);
    const MusicOverview overview = overviewOf(pcm.data(), pcm.size() / 2, frequency, 2);
    EXPECT_DOUBLE_EQ(overview.duration, 2.0);
    // 2 s of sound gives 2 * kWaveformPerSecond low/high pairs.
    ASSERT_EQ(overview.low.size(), size_t(2 * kWaveformPerSecond));
    ASSERT_EQ(overview.high.size(), overview.low.size());
    for (size_t i = 0; i < overview.low.size(); ++i) {
        // An amplitude of 16384/32768 = 0.5 puts every column's peak near +0.5 and its trough near
        // -0.5.
        EXPECT_NEAR(overview.high[i], 0.5f, 0.01f) << i;
        EXPECT_NEAR(overview.low[i], -0.5f, 0.01f) << i;
    }
    // The column count is the frame count divided by 1024 and rounded up: 88200 frames give (88200
    // + 1023) / 1024 = 87 columns, each kSpectrogramBins bytes.
    const size_t columns = (pcm.size() / 2 + 1023) / 1024;
    ASSERT_EQ(overview.spectrogram.size(), columns * kSpectrogramBins);
    // One column per 1024 frames is 44100 / 1024, about 43.07 columns per second.
    EXPECT_NEAR(overview.spectrogramPerSecond, frequency / 1024.0, 1e-9);
    // The loudest row of a full column is the sine's: bin 32 of the 1024-point FFT, which the
    // sound texture shows at texels 141 to 145, so row 35 or 36.
    const uint8_t* column = &overview.spectrogram[10 * kSpectrogramBins];
    const int loudest = int(std::max_element(column, column + kSpectrogramBins) - column);
    EXPECT_GE(loudest, 35);
    EXPECT_LE(loudest, 36);
    // Row 200 must be below half the peak, so the energy sits at the sine's row rather than spread
    // over the column.
    EXPECT_LT(column[200], column[loudest] / 2);

    // Base64 in the JSON must decode back to exactly the spectrogram bytes.
    const Json json = overviewJson(overview, 120.0, 0.0);
    EXPECT_EQ(json["bpm"], 120.0);
    EXPECT_EQ(json["waveform"]["perSecond"], kWaveformPerSecond);
    EXPECT_EQ(decodeBase64(json["spectrogram"]["data"].get<std::string>()), overview.spectrogram);
}

TEST(MusicOverview, SilenceAndMonoAndNothing) {
    const std::vector<int16_t> mono(4410, 0);
    // 4410 mono frames at 44100 Hz last 0.1 s and give 10 waveform columns. Silence must leave
    // every spectrogram byte at 0.
    const MusicOverview silent = overviewOf(mono.data(), mono.size(), 44100, 1);
    EXPECT_DOUBLE_EQ(silent.duration, 0.1);
    EXPECT_EQ(silent.low.size(), 10u);
    for (const uint8_t level : silent.spectrogram)
        EXPECT_EQ(level, 0);
    // A null pointer with zero frames gives a zero duration and empty arrays.
    const MusicOverview empty = overviewOf(nullptr, 0, 44100, 2);
    EXPECT_EQ(empty.duration, 0.0);
    EXPECT_TRUE(empty.low.empty());
    EXPECT_TRUE(empty.spectrogram.empty());
}

// The window's music stands where the transport's beat is, and plays only while the
// transport plays and the music has started.
TEST(PreviewWindow, TheMusicFollowsTheTransport) {
    struct Case {
        const char* name;
        float beatOffset;
        bool playing;
        double beat;
        double seekSeconds;
        bool paused;
        bool waiting;
    };
    // At 120 bpm a beat lasts 0.5 s, and the expected seek equals (beat + beatOffset) * 0.5. Beat
    // 8 with no offset gives 4 s; beat -6 with offset 4 gives -1 s. A negative position keeps the
    // music paused and waiting, even while the transport plays.
    const Case cases[] = {
        {"paused", 0.0f, false, 8.0, 4.0, true, false},
        {"playing", 0.0f, true, 8.0, 4.0, false, false},
        {"playing before the music starts", 4.0f, true, -6.0, -1.0, true, true},
        {"paused before the music starts", 4.0f, false, -6.0, -1.0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakePlatform::FakeAudio audio;
        PreviewWindow window;
        window.audio = &audio;
        // atMs equals the now passed to seekWindowMusic below, so no time has passed and the seek
        // is the beat's own position.
        const PlaybackClock clock = clockOf(TransportState{.playing = c.playing,
                                                           .beat = c.beat,
                                                           .atMs = 1000.0,
                                                           .loop = std::nullopt,
                                                           .bpm = 120.0f,
                                                           .beatOffset = c.beatOffset});
        seekWindowMusic(window, clock, 1000.0);
        // The fake audio records each call, so each case expects exactly one seek and one pause
        // setting.
        EXPECT_EQ(audio.seeks, std::vector<double>{c.seekSeconds});
        EXPECT_EQ(audio.pauses, std::vector<bool>{c.paused});
        EXPECT_EQ(window.musicWaiting, c.waiting);
    }
}
