#pragma once

#include "timeline/BeatTiming.h"

#include <cstdint>
#include <optional>

namespace beatline {

// A stretch of beats played over and over: from `from` up to, not including, `to` (> from).
struct BeatLoop {
    double from;
    double to;
};

// Where the show is, in beats, for every front end: the player and play count from the
// music's start on the platform's monotonic clock, the editor's window from where its
// transport put it, a capture from its frame counter (frameBeat). Tempo, offset, loop
// and A/V offset live here and nowhere else. Times are milliseconds on one monotonic
// clock (Platform::nowMs); the clock itself reads none, so a test drives it by hand.
class PlaybackClock {
  public:
    // Paused at beat 0 until seek() or play().
    PlaybackClock(float bpm, float beatOffset) : bpm_(bpm), beatOffset_(beatOffset) {}

    float bpm() const { return bpm_; }
    float beatOffset() const { return beatOffset_; }
    bool playing() const { return playing_; }
    const std::optional<BeatLoop>& loop() const { return loop_; }

    // A new tempo and offset (a reloaded production); the beat at `nowMs` stays.
    void setTiming(float bpm, float beatOffset, double nowMs);
    // Loops from now on; none plays straight on.
    void setLoop(std::optional<BeatLoop> loop) { loop_ = loop; }
    // How much later the sound reaches the ears than the mixer hands it over, in
    // milliseconds; the picture lags the music by as much.
    void setAvOffsetMs(double ms) { avOffsetMs_ = ms; }

    // The music stands at `beat` at `nowMs`, playing or paused as before.
    void seek(double beat, double nowMs);
    // Counts on from the beat at `nowMs`.
    void play(double nowMs);
    // Stands still at the beat at `nowMs`.
    void pause(double nowMs);

    // The beat at `nowMs`. Paused: exactly the beat it was put at. Playing: in single
    // precision, by beatAt from the start beat, so every machine shows the same beat.
    double beat(double nowMs) const;
    // Playing at or past the loop's end: back to its start, and true, so the caller
    // moves the music there too.
    bool wrapLoop(double nowMs);

    // Seconds into the music at `beat`; negative before the music starts.
    double musicSeconds(double beat) const { return (beat + beatOffset_) * 60.0 / double(bpm_); }
    // The beat the music starts on.
    double musicStartBeat() const { return -double(beatOffset_); }

    // The beat of frame `index` of a capture from beat `from` at `fps` frames a second.
    static float frameBeat(double from, int64_t index, float bpm, int fps) {
        return float(from + double(index) * bpm / 60.0 / fps);
    }

  private:
    // Where the music is at `nowMs`, in beats, without the A/V offset.
    double musicBeat(double nowMs) const;

    float bpm_;
    float beatOffset_;
    double avOffsetMs_ = 0.0;
    std::optional<BeatLoop> loop_;
    bool playing_ = false;
    double anchorBeat_ = 0.0; // the beat at anchorMs_
    double anchorMs_ = 0.0;
};

} // namespace beatline
