// The cursor's own clock between transport answers: the last answer (its beat, when it
// arrived and whether it played) carried forward at the tempo, wrapped into the loop.
import { beatOfSeconds } from './beats.js';

// A beat past the loop's end comes back to its start by exactly the amount it overshot.
export function wrapIntoLoop(beat, loop) {
  if (!loop || !(loop[1] > loop[0]) || beat < loop[1]) return beat;
  const length = loop[1] - loop[0];
  return loop[0] + ((beat - loop[0]) % length);
}

// `sample` is {beat, time (ms), playing}; `now` in ms.
export function beatAt(sample, now, bpm, loop) {
  if (!sample) return 0;
  if (!sample.playing) return sample.beat;
  const beat = sample.beat + beatOfSeconds(Math.max(0, now - sample.time) / 1000, bpm, 0);
  return sample.beat < (loop ? loop[1] : Infinity) ? wrapIntoLoop(beat, loop) : beat;
}

// What the cursor shows next, `frameBeats` after the last frame: it advances by the frame's
// beats, corrected towards the clock by at most a tenth of that, so answers that arrive late or
// early never make it jump or stall; a distance of more than `snap` beats (a seek, a loop's
// wrap) is taken at once, and so is a clock that stands (the music still loading).
export function followClock(shown, clockBeat, frameBeats, running = true, snap = 0.25) {
  if (shown === null || !running || !(frameBeats > 0) || Math.abs(clockBeat - shown) > snap) return clockBeat;
  const correction = Math.max(-0.1 * frameBeats, Math.min(0.09 * frameBeats, clockBeat - shown - frameBeats));
  return shown + frameBeats + correction;
}
