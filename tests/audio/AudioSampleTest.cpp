/*
 * Checks how sample durations are computed and how an AudioSample behaves with no open mixer. It
 * also covers how samples are stored: as a packed record laid out like a named Data blob, and in
 * project JSON either embedded as base64 or written to a side file. The last test round-trips a
 * Demo with two samples and one data record through both forms.
 */
#include "audio/AudioSample.h"
#include "audio/DecodedSample.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "content/WholeFile.h"
#include "production/Demo.h"
#include "tests/support/TempDir.h"

#include "tests/support/Records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace beatline;

namespace {

// Ten bytes, some above 0x7f, that each storage test expects back unchanged.
const std::vector<uint8_t> kSoundBytes = {'R', 'I', 'F', 'F', 0, 1, 2, 3, 250, 251};

TEST(AudioSample, DurationIsFormedIn64Bits) {
    struct Case {
        uint64_t bytes;
        int channels;
        int frequency;
        int32_t ms;
    };
    // The cases fit bytes / (channels × 2 × frequency) seconds, truncated to whole milliseconds.
    // For example, 88200 stereo bytes at 44100 Hz are 22050 frames, or 500 ms. Zero channels or
    // frequency give 0, and larger results clamp at INT32_MAX.
    const Case cases[] = {
        {88200, 2, 44100, 500},
        {10'000'000, 2, 44100, 56689},    // 5e9 overflows 32 bits
        {UINT32_MAX, 2, 44100, 24347887}, // the longest chunk the mixer can hold
        {88200, 1, 44100, 1000},
        {3, 2, 44100, 0}, // truncated
        {0, 2, 44100, 0},
        {88200, 0, 44100, 0}, // no output format: no duration rather than a division by zero
        {88200, 2, 0, 0},
        {UINT64_MAX, 1, 1, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sampleDurationMs(c.bytes, c.channels, c.frequency), c.ms)
            << c.bytes << " bytes, " << c.channels << " channels, " << c.frequency << " Hz";
}

// Without an open mixer (as in the tool) a sample keeps its bytes only, and play()
// leaves everything alone.
TEST(AudioSample, WithoutMixerKeepsBytesAndDoesNotPlay) {
    const AudioSample record("resources/hit.wav", kSoundBytes.data(), kSoundBytes.size());
    EXPECT_EQ(record.bytes.bytes, kSoundBytes);
    // A default AudioFormat, as in the tool, leaves the sample undecoded.
    DecodedSample sample(record, AudioFormat());
    EXPECT_EQ(sample.chunk, nullptr);
    EXPECT_EQ(sample.duration, 0);
    sample.play();
    EXPECT_FALSE(sample.playing);
    EXPECT_FALSE(musicRestorePending());
}

TEST(AudioSample, RecordIsNameThenBlob) {
    const AudioSample sample("resources/hit.wav", kSoundBytes.data(), kSoundBytes.size());
    // A Data with the same name and bytes must pack to the identical record. Reading that record
    // back as an AudioSample must consume every byte.
    Data same;
    same.name = sample.name;
    same.buffer->bytes = kSoundBytes;
    const std::vector<uint8_t> record = test::recordOf(sample);
    EXPECT_EQ(record, test::recordOf(same));

    PackageIn in(record);
    const AudioSample read(in);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(read.name, sample.name);
    EXPECT_EQ(read.bytes.bytes, kSoundBytes);
}

TEST(AudioSample, ProjectFormEmbedsOrUsesSideFile) {
    const AudioSample sample("resources/hit.wav", kSoundBytes.data(), kSoundBytes.size());

    // Without SideFiles the bytes are embedded as base64 under audio_buffer. With them, the bytes
    // go to a file at the sample's name and the JSON keeps only the name.
    const Json embedded = sample.toJson(nullptr);
    EXPECT_EQ(embedded, Json::parse(R"({"name": "resources/hit.wav", "audio_buffer": "UklGRgABAgP6+w=="})"));
    EXPECT_EQ(AudioSample(embedded, SideFiles::none()).bytes.bytes, kSoundBytes);

    test::TempDir dir;
    const SideFiles files(dir.path());
    const Json external = sample.toJson(&files);
    EXPECT_EQ(external, Json::parse(R"({"name": "resources/hit.wav"})"));
    EXPECT_EQ(readFileBytes(dir / "resources/hit.wav"), kSoundBytes);
    EXPECT_EQ(AudioSample(external, files).bytes.bytes, kSoundBytes);
}

TEST(AudioSample, MissingSideFileOrBadBase64IsAContentError) {
    test::TempDir dir;
    try {
        // The fresh directory has no such file, and "@@@@" is not base64; both must throw
        // ContentError.
        AudioSample(Json::parse(R"({"name": "resources/missing.wav"})"), SideFiles(dir.path()));
        FAIL();
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("File not found: "), std::string::npos) << e.what();
    }
    EXPECT_THROW(AudioSample(Json::parse(R"({"name": "x", "audio_buffer": "@@@@"})"), SideFiles::none()),
                 ContentError);
}

Demo demoWithSamples() {
    Demo demo;
    // Each sample's bytes are the characters of its own name, so the two samples differ in content
    // too.
    for (const char* name : {"resources/a.wav", "resources/b.ogg"})
        demo.audio_samples.push_back(
            std::make_unique<AudioSample>(name, reinterpret_cast<const uint8_t*>(name), std::strlen(name)));
    demo.datas.push_back(std::make_unique<Data>());
    demo.datas[0]->name = "resources/notes.txt";
    return demo;
}

TEST(AudioSample, DemoKeepsSamplesInBothForms) {
    const Demo original = demoWithSamples();
    const std::vector<uint8_t> bytes = test::recordOf(original);
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    PackageIn in(bytes);
    // The expected progress counts, 0 to 3 out of 3, match the three records: two samples and one
    // data.
    const Demo read(in, [&](uint64_t r, uint64_t t) { frames.emplace_back(r, t); });
    ASSERT_EQ(read.audio_samples.size(), 2u);
    EXPECT_EQ(read.audio_samples[1]->name, "resources/b.ogg");
    EXPECT_EQ(read.audio_samples[1]->bytes.bytes, original.audio_samples[1]->bytes.bytes);
    EXPECT_EQ(frames, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(test::recordOf(read), bytes);

    test::TempDir dir;
    const SideFiles files(dir.path());
    const Json value = original.toJson(&files);
    EXPECT_EQ(value["audio_samples"],
              Json::parse(R"([{"name": "resources/a.wav"}, {"name": "resources/b.ogg"}])"));
    // Reparsing the dumped text must still load into the same packed bytes and the same embedded
    // JSON.
    const Demo fromProject(Json::parse(value.dump()), files, LoadingProgress());
    EXPECT_EQ(test::recordOf(fromProject), bytes);
    EXPECT_EQ(fromProject.toJson(nullptr), original.toJson(nullptr));
}

} // namespace
