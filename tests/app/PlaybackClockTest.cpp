/*
 * Tests the clock that turns milliseconds into beats, the helpers beside it, and the player loop
 * built on the clock. Each clock case builds a PlaybackClock, drives it through seek, play, pause,
 * setTiming or wrapLoop at given times, then reads beat() at a later time. The expected beats
 * match the single-precision formula the player used, and cover tempo changes, the A/V offset and
 * loops. The PlayerLoop cases run PlayerShow on a FakePlatform with a three-beat production and
 * record every beat handed to the draw callback, either through run() or one frame() call at a
 * time.
 */
#include "app/PlaybackClock.h"
#include "app/Player.h"
#include "tests/support/FakePlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace beatline;

namespace {

// The player's beat as it always was: single precision, multiply, divide, subtract.
float playerBeat(uint32_t elapsedMs, float bpm, float beatOffset) {
    // Evaluated left to right in float, so the product is rounded before the division: 60000 ms at
    // 130 bpm gives 7.8e6 / 60000 = 130, minus 0.5 = 129.5.
    return float(elapsedMs) * bpm / 60000.0f - beatOffset;
}

// The clock is seeked to the music's start and played at startMs, so only the elapsed time may
// matter; its double beat, cast to float, must equal the player's formula bit for bit.
TEST(PlaybackClock, CountsFromTheMusicStartExactlyAsThePlayerDid) {
    struct Case {
        float bpm, offset;
        double startMs;
        uint32_t elapsed;
    };
    // The cases cover a start at 1e9 ms, zero elapsed time (which must read -offset), a negative
    // offset and two hours of play.
    const Case cases[] = {{130.0f, 0.5f, 0.0, 60000}, {130.0f, 0.5f, 1234.0, 0},
                          {120.0f, 0.0f, 5.0, 500},   {133.3f, 3.7f, 99.0, 123457},
                          {97.0f, -2.25f, 1e9, 3333}, {150.0f, 0.125f, 0.0, 7200000}};
    for (const Case& c : cases) {
        PlaybackClock clock(c.bpm, c.offset);
        clock.seek(clock.musicStartBeat(), c.startMs);
        clock.play(c.startMs);
        EXPECT_EQ(float(clock.beat(c.startMs + c.elapsed)), playerBeat(c.elapsed, c.bpm, c.offset))
            << c.bpm << " bpm, " << c.elapsed << " ms";
    }
    PlaybackClock clock(130.0f, 0.5f);
    clock.seek(clock.musicStartBeat(), 0.0);
    clock.play(0.0);
    // A fixed number guards against the formula and the clock agreeing on a wrong value: 60 s at
    // 130 bpm is 130 beats, less the 0.5 offset.
    EXPECT_FLOAT_EQ(float(clock.beat(60000.0)), 129.5f);
}

// One table for every front end: what it does to the clock (at a time), then the beat it
// reads (at a time). Times in milliseconds.
TEST(PlaybackClock, TempoOffsetLoopAvOffsetAndSeeking) {
    struct Case {
        const char* what;
        float bpm, offset;
        double avOffsetMs;
        std::optional<BeatLoop> loop;
        std::function<void(PlaybackClock&)> drive;
        double readAtMs;
        double beat;
    };
    // At 120 bpm a beat is 500 ms. For example, the pause case plays 0–1000 ms (2 beats), holds
    // until 5000 and plays 1000 ms more, giving 4. With a 500 ms A/V offset, 2500 ms of play less
    // a single 500 ms is 4 beats, not 3.
    const Case cases[] = {
        {"paused until played", 120.0f, 0.0f, 0.0, {}, [](PlaybackClock&) {}, 5000.0, 0.0},
        {"plays from a seek",
         120.0f,
         0.0f,
         0.0,
         {},
         [](PlaybackClock& c) {
             c.seek(8.0, 1000.0);
             c.play(1000.0);
         },
         2000.0,
         10.0},
        {"offset moves the music's start",
         60.0f,
         4.0f,
         0.0,
         {},
         [](PlaybackClock& c) {
             c.seek(c.musicStartBeat(), 0.0);
             c.play(0.0);
         },
         1000.0,
         -3.0},
        {"the picture lags by the A/V offset",
         120.0f,
         0.0f,
         250.0,
         {},
         [](PlaybackClock& c) {
             c.seek(0.0, 0.0);
             c.play(0.0);
         },
         1250.0,
         2.0},
        {"a seek while paused holds exactly",
         120.0f,
         0.0f,
         0.0,
         {},
         [](PlaybackClock& c) {
             c.seek(1.0, 0.0);
             c.play(0.0);
             c.pause(1000.0);
             c.seek(104.123456789, 2000.0);
         },
         9000.0,
         104.123456789},
        {"pausing and playing again keeps the beat",
         120.0f,
         0.0f,
         0.0,
         {},
         [](PlaybackClock& c) {
             c.seek(0.0, 0.0);
             c.play(0.0);
             c.pause(1000.0);
             c.play(5000.0);
         },
         6000.0,
         4.0},
        {"a pause with an A/V offset does not add it up",
         120.0f,
         0.0f,
         500.0,
         {},
         [](PlaybackClock& c) {
             c.seek(0.0, 0.0);
             c.play(0.0);
             c.pause(1000.0);
             c.play(2000.0);
         },
         3500.0,
         4.0},
        {"a new tempo keeps the beat",
         120.0f,
         0.0f,
         0.0,
         {},
         [](PlaybackClock& c) {
             c.seek(0.0, 0.0);
             c.play(0.0);
             // Two beats have passed at 120 bpm. The new offset does not shift the current beat,
             // and the next 1000 ms at 60 bpm add one, giving 3.
             c.setTiming(60.0f, 1.0f, 1000.0);
         },
         2000.0,
         3.0},
        {"a new tempo while paused keeps the beat exactly",
         120.0f,
         0.0f,
         0.0,
         {},
         [](PlaybackClock& c) {
             c.seek(12.3456789, 0.0);
             c.setTiming(90.0f, 2.0f, 1000.0);
         },
         5000.0,
         12.3456789},
        {"the loop wraps to its start", 120.0f, 0.0f, 0.0, BeatLoop{4.0, 6.0},
         [](PlaybackClock& c) {
             c.seek(4.0, 0.0);
             c.play(0.0);
             EXPECT_FALSE(c.wrapLoop(999.0));
             // At 999 ms the beat is 5.998, still inside the 4–6 loop. At 1000 ms it reaches 6 and
             // wraps to 4, so 500 ms later it reads 5.
             EXPECT_TRUE(c.wrapLoop(1000.0));
         },
         1500.0, 5.0},
        {"a paused loop does not wrap", 120.0f, 0.0f, 0.0, BeatLoop{4.0, 6.0},
         [](PlaybackClock& c) {
             // A paused clock is past the loop's end, yet wrapLoop leaves it there.
             c.seek(7.0, 0.0);
             EXPECT_FALSE(c.wrapLoop(1000.0));
         },
         1000.0, 7.0},
    };
    // Every case gets a fresh clock. The A/V offset and the loop are set before drive runs,
    // because some drives call wrapLoop.
    for (const Case& c : cases) {
        PlaybackClock clock(c.bpm, c.offset);
        clock.setAvOffsetMs(c.avOffsetMs);
        clock.setLoop(c.loop);
        c.drive(clock);
        EXPECT_NEAR(clock.beat(c.readAtMs), c.beat, 1e-5) << c.what;
    }
}

TEST(PlaybackClock, MusicSecondsAndCaptureFrames) {
    const PlaybackClock clock(120.0f, 2.0f);
    // At 120 bpm with offset 2, beat -2 is the music's start, and beat 8 is 10 beats, or 5 s,
    // later.
    EXPECT_DOUBLE_EQ(clock.musicSeconds(-2.0), 0.0);
    EXPECT_DOUBLE_EQ(clock.musicSeconds(8.0), 5.0);
    EXPECT_DOUBLE_EQ(clock.musicSeconds(-4.0), -1.0);
    // Frame beats are counted from the first, not added up frame by frame.
    EXPECT_EQ(PlaybackClock::frameBeat(100.0, 0, 130.0f, 30), 100.0f);
    // 300 frames at 30 fps is 10 s, or 21.67 beats at 130 bpm. The sum is computed in double from
    // the first frame and rounded to float once.
    EXPECT_EQ(PlaybackClock::frameBeat(100.0, 300, 130.0f, 30), float(100.0 + 300.0 * 130.0 / 60.0 / 30));
}

TEST(PlaybackClock, EndRuleIsStrictAndIgnoresHugeEndBeats) {
    struct Case {
        float beat, end;
        bool past;
    };
    // Equal beats are not past the end. The 9999 and 10000 rows against an end of 100 show that
    // from beat 10000 on, the rule no longer reports past.
    const Case cases[] = {{480.0f, 480.0f, false},     {480.01f, 480.0f, true}, {-1.0f, 480.0f, false},
                          {20001.0f, 20000.0f, false}, {9999.0f, 100.0f, true}, {10000.0f, 100.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(isPastEnd(c.beat, c.end), c.past) << c.beat << " / " << c.end;
}

TEST(PlaybackClock, WindowIsDesktopWideAndSixteenByNine) {
    struct Case {
        int desktop, width, height;
    };
    // The height is width × 9 / 16 truncated: 1366 gives 768.375, so 768.
    for (const Case& c : {Case{2560, 2560, 1440}, Case{1920, 1920, 1080}, Case{1366, 1366, 768}}) {
        const WindowSize size = windowSizeFor(c.desktop);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

// The player's main loop on a platform without SDL or GL.
class PlayerLoop : public ::testing::Test {
  protected:
    test::FakePlatform platform;
    SoundAnalysis analysis;
    Demo production;
    // The beats the draw callback received, in order. The EndsOnQuitAndOnEscape test clears the
    // vector itself, because it runs two players within one fixture.
    std::vector<float> drawn;

    PlayerLoop() {
        production.bpm = 120.0f;
        production.beat_offset = 1.0f;
        production.end_beat = 2.0f;
        // These 16 bytes are what the test expects the fake audio to report as started.
        production.music = std::make_unique<ByteBuffer>(std::vector<uint8_t>(16, 1));
    }
};

TEST_F(PlayerLoop, StartsTheMusicAndEndsAfterTheEndBeat) {
    PlayerShow player(platform, production, analysis, [this](float beat) { drawn.push_back(beat); });
    player.loop.run();
    EXPECT_EQ(platform.audio_.startedAt, std::vector<double>{0.0});
    EXPECT_EQ(platform.audio_.startedBytes, 16u);
    ASSERT_GE(drawn.size(), 2u);
    // The first frame is drawn at -beat_offset, i.e. -1.
    EXPECT_EQ(drawn.front(), -1.0f); // the music's start
    // The first frame past the end beat is still drawn, and is the last.
    EXPECT_GT(drawn.back(), 2.0f);
    EXPECT_LE(drawn[drawn.size() - 2], 2.0f);
    EXPECT_TRUE(player.loop.over());
}

TEST_F(PlayerLoop, EndsOnQuitAndOnEscape) {
    for (const auto kind : {PlatformEvent::Kind::Quit, PlatformEvent::Kind::EscapeUp}) {
        drawn.clear();
        // The event comes 100 ms, or 0.2 beats at 120 bpm, after now, so the last drawn beat
        // should be near -0.8. The range brackets it.
        platform.schedule(platform.now + 100.0, PlatformEvent{kind});
        PlayerShow player(platform, production, analysis, [this](float beat) { drawn.push_back(beat); });
        player.loop.run();
        ASSERT_FALSE(drawn.empty());
        EXPECT_LT(drawn.back(), -0.7f) << int(kind);
        EXPECT_GT(drawn.back(), -0.85f) << int(kind);
    }
}

TEST_F(PlayerLoop, OneFramePerCallForAHostThatOwnsTheLoop) {
    PlayerShow player(platform, production, analysis, [this](float beat) { drawn.push_back(beat); });
    int frames = 0;
    while (player.loop.frame()) {
        ++frames;
        // Here the test advances the fake clock itself. Each step is 0.2 beats.
        platform.now += 100.0; // a browser's animation frames are further apart
    }
    EXPECT_EQ(drawn.size(), size_t(frames) + 1);
    // Beats -1.0 through 2.0 in 0.2 steps are 16 frames that return true. The 17th frame draws 2.2
    // and returns false, hence drawn holds frames + 1.
    EXPECT_EQ(frames, 16); // beats -1 to 2 at 0.2 beats a frame; the one past the end ends it
}

} // namespace
