/*
 * Runs the built beatline executable as a child process on real, synthesized and broken music, and
 * checks its tempo answers, messages and exit statuses. tempoOf wraps `tempo --json` and reads the
 * answer back from a file in the test's TempDir. The first test compares that answer with the
 * tempo stored in the showcase project. The later tests drive `new --music` and then `check`, so a
 * tempo detected in generated music flows into project.json and comes back as a finding once the
 * project's bpm is edited.
 */
#include "content/Json.h"
#include "content/WholeFile.h"
#include "tests/support/BeatMusic.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wave.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace beatline;

namespace {

std::string tool() {
    return test::builtExecutable("beatline").string();
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    writeWholeFile(path.string(), bytes.data(), bytes.size());
}

// `beatline tempo --json` of a file: its answer, or an empty object when it failed.
Json tempoOf(const std::filesystem::path& music, const test::TempDir& dir) {
    // test::run takes the command, a working folder and a file for the output. On a nonzero status
    // the output is never parsed as JSON, so callers see a non-object result instead of a read
    // error.
    if (test::run({tool(), "tempo", music.string(), "--json"}, dir.path(), dir / "tempo.json") != 0)
        return {};
    return readJsonFile(dir / "tempo.json");
}

// The example's music, decoded as the player decodes it, has the tempo and first beat its
// project's timeline is written against.
TEST(TempoRun, TheExampleMusicHasItsProjectsTempo) {
    test::TempDir dir;
    const Json project = readJsonFile(BEATLINE_SOURCE_DIR "/examples/showcase/project.json");
    const Json found = tempoOf(BEATLINE_SOURCE_DIR "/examples/showcase/resources/music.mp3", dir);
    // On failure this prints whatever the tool wrote, which is the quickest way to see why no
    // object came back.
    ASSERT_TRUE(found.is_object()) << test::readText(dir / "tempo.json");
    const double bpm = project["bpm"].get<double>();
    EXPECT_NEAR(found["bpm"].get<double>(), bpm, 0.1);
    // Within 10 ms of the project's first beat.
    EXPECT_NEAR(found["beat_offset"].get<double>(), project["beat_offset"].get<double>(), 0.010 * bpm / 60.0);
    EXPECT_GT(found["confidence"].get<double>(), 0.5);
}

TEST(TempoRun, BadMusicIsNamedWithANonZeroExit) {
    test::TempDir dir;
    test::writeTextFile(dir / "text.mp3", "these bytes are no music at all");
    // All-zero samples make a valid WAV with no onsets, so the tool must get past decoding and
    // fail at beat detection.
    writeBytes(dir / "silence.wav", test::wavFile(std::vector<int16_t>(44100 * 2 * 8, 0)));
    // Status 1 marks a problem with the named file and status 2 marks bad usage, and says must
    // appear somewhere in the output.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{(dir / "missing.mp3").string()}, 1, "missing.mp3"},
        {{(dir / "text.mp3").string()}, 1, "text.mp3 does not decode as music"},
        {{(dir / "silence.wav").string()}, 1, "silence.wav has no steady beat"},
        {{dir.path().string()}, 1, dir.path().string()},
        {{}, 2, "tempo needs one MUSIC file"},
        {{"a.mp3", "b.mp3"}, 2, "tempo needs one MUSIC file"},
        {{"a.mp3", "--bpm"}, 2, "unknown option --bpm"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command = {tool(), "tempo"};
        command.insert(command.end(), c.args.begin(), c.args.end());
        // Every case writes the same out.txt, so the trace is what tells failures apart.
        SCOPED_TRACE(c.says);
        EXPECT_EQ(test::run(command, dir.path(), dir / "out.txt"), c.status);
        EXPECT_NE(test::readText(dir / "out.txt").find(c.says), std::string::npos)
            << test::readText(dir / "out.txt");
    }
}

// `new --music` takes the file as it is and writes the tempo found in it; `check` then
// agrees, and warns once the project's tempo is changed away from the music's.
TEST(TempoRun, NewWithMusicWritesItsTempoAndCheckWarnsWhenTheProjectDrifts) {
    test::TempDir dir;
    // Only pattern.bpm (132.15) and pattern.firstBeat (0.61) are read by the assertions below.
    const test::BeatPattern pattern{132.15, 0.61, 20.0, 0.1, true, 3};
    const std::vector<uint8_t> wav = test::wavFile(test::beatMusicStereo(pattern));
    writeBytes(dir / "song.wav", wav);
    const auto project = dir / "project";
    ASSERT_EQ(test::run({tool(), "new", project.string(), "--music", (dir / "song.wav").string()}), 0);
    // The file named music.mp3 holds exactly the WAV bytes, so `new` copies the music rather than
    // re-encoding it.
    EXPECT_EQ(readFileBytes(project / "resources/music.mp3"), wav);
    Json document = readJsonFile(project / "project.json");
    EXPECT_NEAR(document["bpm"].get<double>(), pattern.bpm, 0.1);
    // firstBeat is in seconds and beat_offset is in beats: 0.61 × 132.15 / 60 ≈ 1.3435 beats,
    // within 0.02.
    EXPECT_NEAR(document["beat_offset"].get<double>(), pattern.firstBeat * pattern.bpm / 60.0, 0.02);

    // Reruns check on the current project.json each time; its exit status is ignored and only the
    // tempo-kind findings in the report are returned.
    const auto tempoFindings = [&] {
        test::run({tool(), "check", project.string(), "--json"}, dir.path(), dir / "check.json");
        Json found = Json::array();
        const Json report = readJsonFile(dir / "check.json"); // kept: the loop reads into it
        for (const Json& finding : report["findings"])
            if (finding["kind"] == "tempo") found.push_back(finding);
        return found;
    };
    EXPECT_TRUE(tempoFindings().empty());
    // 66.08 ≈ 132.15 / 2 and 264.3 = 132.15 × 2, and 131.0 is about 0.87 % below 132.15, so none
    // of them may raise a finding.
    for (const double bpm : {66.08, 264.3, 131.0}) { // half, double and within 1 % agree
        document["bpm"] = bpm;
        test::writeTextFile(project / "project.json", document.dump(2));
        EXPECT_TRUE(tempoFindings().empty()) << bpm;
    }
    // 128 is about 3.1 % below 132.15 and is neither half nor double it, so exactly one warning
    // must appear.
    document["bpm"] = 128.0;
    test::writeTextFile(project / "project.json", document.dump(2));
    const Json warnings = tempoFindings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0]["severity"], "warning");
    // The substring "132.1" matches a message that shows the music's tempo as 132.1 or 132.15.
    EXPECT_NE(warnings[0]["message"].get<std::string>().find("132.1"), std::string::npos) << warnings.dump();
}

// Music that does not decode stops `new` before it writes anything.
TEST(TempoRun, NewWithUndecodableMusicWritesNothing) {
    test::TempDir dir;
    test::writeTextFile(dir / "song.mp3", "not music");
    EXPECT_EQ(test::run({tool(), "new", (dir / "project").string(), "--music", (dir / "song.mp3").string()},
                        dir.path(), dir / "out.txt"),
              1);
    EXPECT_NE(test::readText(dir / "out.txt").find("song.mp3 does not decode as music"), std::string::npos)
        << test::readText(dir / "out.txt");
    // A refused `new` must not leave even an empty project folder behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "project"));
}

} // namespace
