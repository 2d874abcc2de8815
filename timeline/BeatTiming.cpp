/*
 * Checks the tempo, beat offset and end beat a production runs on, returning one fault per
 * offending key, each with a sentence naming the value. The three values are checked independently
 * first. Only when all pass and the end beat is below 10000 does it use beatAt to ask whether the
 * clock reaches the end before its millisecond count wraps.
 */
#include "timeline/BeatTiming.h"

#include <cmath>
#include <cstdio>

namespace beatline {

namespace {

constexpr float kEndlessBeat = 10000.0f; // from here on the end rule no longer ends a production

std::string formatted(const char* format, double a, double b = 0.0) {
    char text[256];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

} // namespace

std::vector<TimingFault> timingFaults(float bpm, float beatOffset, float endBeat) {
    std::vector<TimingFault> faults;
    // Written as a negated comparison so a NaN tempo, for which every comparison is false, is
    // reported too.
    if (!(bpm > 0.0f) || !std::isfinite(bpm))
        faults.push_back(
            {"bpm", formatted("the tempo is %g bpm: the beat clock needs a positive number of beats "
                              "per minute, or it never moves",
                              double(bpm))});
    if (!std::isfinite(beatOffset) || std::fabs(beatOffset) >= kEndlessBeat)
        faults.push_back(
            {"beat_offset", formatted("the beat offset is %g: it must lie between -10000 and 10000 "
                                      "beats, or the clock starts where it never reaches the end",
                                      double(beatOffset))});
    if (!(endBeat >= 0.0f))
        faults.push_back(
            {"end_beat", formatted("the end beat is %g: it must be 0 or more (10000 or more plays "
                                   "without end)",
                                   double(endBeat))});
    if (!faults.empty() || endBeat >= kEndlessBeat) return faults;
    // The last beat the clock shows before its millisecond count wraps (after 49.7 days).
    const float lastBeat = beatAt(float(UINT32_MAX), bpm, beatOffset);
    // With bpm 0.001 and offset 0, the last beat is about 4294967296 × 0.001 / 60000 ≈ 71.6, so an
    // end beat of 100 is never reached.
    if (!(lastBeat > endBeat))
        faults.push_back(
            {"bpm", formatted("the tempo is %g bpm: too slow for the beat clock to reach the end beat "
                              "%g before its count of milliseconds runs out",
                              double(bpm), double(endBeat))});
    return faults;
}

} // namespace beatline
