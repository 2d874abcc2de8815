/*
 * Keeps the beat as an anchor, a beat at a time, plus the tempo. Play, pause and setTiming
 * re-anchor at the music's current beat before they change anything, so the beat does not jump.
 */
#include "app/PlaybackClock.h"

namespace beatline {

void PlaybackClock::setTiming(float bpm, float beatOffset, double nowMs) {
    const double now = musicBeat(nowMs);
    bpm_ = bpm;
    beatOffset_ = beatOffset;
    seek(now, nowMs);
}

void PlaybackClock::seek(double beat, double nowMs) {
    anchorBeat_ = beat;
    anchorMs_ = nowMs;
}

void PlaybackClock::play(double nowMs) {
    if (playing_) return;
    seek(musicBeat(nowMs), nowMs);
    playing_ = true;
}

void PlaybackClock::pause(double nowMs) {
    if (!playing_) return;
    seek(musicBeat(nowMs), nowMs);
    playing_ = false;
}

double PlaybackClock::beat(double nowMs) const {
    if (!playing_) return anchorBeat_;
    // Only the shown beat subtracts the A/V offset. Re-anchoring uses musicBeat, which leaves it
    // out.
    const float elapsedMs = float(nowMs - anchorMs_ - avOffsetMs_);
    return double(beatAt(elapsedMs, bpm_, -float(anchorBeat_)));
}

double PlaybackClock::musicBeat(double nowMs) const {
    if (!playing_) return anchorBeat_;
    // At 120 bpm with anchor beat 4 at 1000 ms, 1500 ms gives 4 + 500 * 120 / 60000 = 5.
    return anchorBeat_ + (nowMs - anchorMs_) * double(bpm_) / 60000.0;
}

bool PlaybackClock::wrapLoop(double nowMs) {
    // The loop end is tested against the shown beat, the one that includes the A/V offset.
    if (!playing_ || !loop_ || beat(nowMs) < loop_->to) return false;
    seek(loop_->from, nowMs);
    return true;
}

} // namespace beatline
