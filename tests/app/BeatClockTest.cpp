/*
 * Checks the beat clock's pure arithmetic: beats from elapsed milliseconds, tick differences
 * across the 32-bit wrap, the end rule and the window size.
 */
#include "app/BeatClock.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

TEST(BeatClock, BeatFromElapsedMilliseconds) {
    struct Case {
        uint32_t elapsed;
        float bpm, offset, beat;
    };
    // 60000 ms at 130 bpm is 130 beats, less the 0.5 offset, which gives 129.5. 500 ms at 120 bpm
    // is one beat.
    const Case cases[] = {{60000, 130.0f, 0.5f, 129.5f},
                          {0, 130.0f, 0.5f, -0.5f},
                          {500, 120.0f, 0.0f, 1.0f},
                          {0, 120.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(beatAt(c.elapsed, c.bpm, c.offset), c.beat) << c.elapsed;
}

TEST(BeatClock, ElapsedTimeSurvivesTheTickWrap) {
    // 0x100 ticks up to the wrap plus 0x100 after it make 0x200.
    EXPECT_EQ(ticksSince(0xFFFFFF00u, 0x00000100u), 0x200u);
}

TEST(BeatClock, EndRuleIsStrictAndIgnoresHugeEndBeats) {
    struct Case {
        float beat, end;
        bool past;
    };
    const Case cases[] = {{480.0f, 480.0f, false},     {480.01f, 480.0f, true}, {-1.0f, 480.0f, false},
                          {20001.0f, 20000.0f, false}, {9999.0f, 100.0f, true}, {10000.0f, 100.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(isPastEnd(c.beat, c.end), c.past) << c.beat << " / " << c.end;
}

TEST(BeatClock, WindowIsDesktopWideAndSixteenByNine) {
    struct Case {
        int desktop, width, height;
    };
    // The height is the width times 9/16, rounded down: 1366 gives 768.
    for (const Case& c : {Case{2560, 2560, 1440}, Case{1920, 1920, 1080}, Case{1366, 1366, 768}}) {
        const WindowSize size = windowSizeFor(c.desktop);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

} // namespace
