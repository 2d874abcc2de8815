// Play, pause, seek and loop, and the cursor's clock. Without the native window the page plays
// the music itself; with it, the window plays and the page follows its transport. Either way the
// cursor moves on the page's own clock between answers (see clock.js), once per animation frame.
import { secondsOfBeat, beatOfSeconds } from './beats.js';
import { beatAt, followClock, wrapIntoLoop } from './clock.js';

export class Transport {
  // `tempo()` gives {bpm, offset}; `request` talks to the editor; `moved(beat)` is told every
  // cursor move; `changed()` every change of playing or loop.
  constructor({ audio, request, tempo, moved, changed }) {
    this.audio = audio;
    this.request = request;
    this.windowSent = Promise.resolve(); // the last state sent to the window, once answered
    this.tempo = tempo;
    this.moved = moved;
    this.changed = changed;
    this.cursor = 0;
    this.playing = false;
    this.loop = null; // [start, end] while looping
    this.range = null; // the last loop range, for L to loop again
    this.windowOpen = false;
    this.sample = null; // {beat, time, playing}: the last answer of the clock being followed
    this.silent = false; // playing without sound: the page keeps time alone
    this.lastAudioTime = -1;
    this.frame = (now) => this.tick(now);
  }

  secondsOf(beat) {
    const { bpm, offset } = this.tempo();
    return secondsOfBeat(beat, bpm, offset);
  }

  beatOf(seconds) {
    const { bpm, offset } = this.tempo();
    return beatOfSeconds(seconds, bpm, offset);
  }

  // One request at a time, in the order made: requests on separate connections can overtake
  // each other, and the window must end in the state sent last.
  sendWindow() {
    if (!this.windowOpen) return;
    const body = JSON.stringify({ playing: this.playing, beat: this.cursor, loop: this.loop });
    this.windowSent = this.windowSent.then(() => this.request('PUT', '/api/transport', body));
  }

  seek(beat) {
    this.cursor = Math.max(0, beat);
    this.sample = { beat: this.cursor, time: performance.now(), playing: this.playing };
    if (this.windowOpen) this.sendWindow();
    else if (this.playing && !this.silent) this.audioSeek(this.cursor);
    this.moved(this.cursor);
  }

  // Seeks the music; where the music cannot be sought to there, the page keeps time itself and
  // stays silent rather than play the music out of step with the cursor.
  audioSeek(beat) {
    const seconds = this.secondsOf(beat);
    this.audio.currentTime = seconds;
    this.lastAudioTime = -1;
    if (Math.abs(this.audio.currentTime - seconds) > 0.25 && this.audio.readyState > 0) this.goSilent(beat);
  }

  goSilent(beat) {
    this.audio.pause();
    this.silent = true;
    this.sample = { beat, time: performance.now(), playing: true };
  }

  toggle() {
    this.playing ? this.pause() : this.play();
  }

  play() {
    if (this.playing) return;
    this.playing = true;
    if (this.loop && (this.cursor < this.loop[0] || this.cursor >= this.loop[1])) this.cursor = this.loop[0];
    this.sample = { beat: this.cursor, time: performance.now(), playing: true };
    this.shown = null;
    this.lastFrame = null;
    if (this.windowOpen) {
      this.sendWindow();
      this.pollWindow();
    } else {
      this.silent = false;
      this.audioSeek(this.cursor);
      if (!this.silent) this.audio.play().catch(() => this.playing && this.goSilent(this.cursor)); // no device or autoplay refused
    }
    this.changed();
    requestAnimationFrame(this.frame);
  }

  async pause() {
    if (!this.playing) return;
    this.playing = false;
    this.changed();
    if (this.windowOpen) {
      // Stop where the window is, not where the page's clock thought it was.
      const now = await this.request('GET', '/api/transport');
      if (now.status === 200 && now.data && !this.playing) this.cursor = Number(now.data.beat) || this.cursor;
      if (!this.playing) this.sendWindow();
    } else {
      this.audio.pause();
    }
    this.sample = { beat: this.cursor, time: performance.now(), playing: false };
    this.moved(this.cursor);
  }

  // The beat the clock being followed is at now.
  clockBeat(now) {
    const { bpm } = this.tempo();
    if (!this.windowOpen && !this.silent) {
      // The music's own time; it counts as running only once the music really plays, so the
      // cursor waits while a seek loads instead of running ahead of the sound.
      const a = this.audio;
      const running = !a.paused && !a.seeking && a.readyState >= 3;
      if (a.currentTime !== this.lastAudioTime || !running) {
        this.lastAudioTime = running ? a.currentTime : -1;
        this.sample = { beat: this.beatOf(a.currentTime), time: now, playing: running };
      }
    }
    return beatAt(this.sample, now, bpm, this.loop);
  }

  // `now` is the animation frame's time: the cursor is placed for the frame it is drawn in.
  tick(now) {
    if (!this.playing) return;
    let beat = this.clockBeat(now);
    const music = this.windowOpen || this.silent ? null : this.beatOf(this.audio.currentTime);
    if (this.loop && music !== null && music >= this.loop[1]) {
      // The music passed the loop's end: it goes on from the beat the overshoot wraps to.
      beat = wrapIntoLoop(music, this.loop);
      this.audioSeek(beat);
      if (!this.silent) this.sample = { beat, time: now, playing: false }; // until the seek lands
    }
    const frameBeats = this.lastFrame === null ? 0 : ((now - this.lastFrame) / 60000) * (this.tempo().bpm || 120);
    this.lastFrame = now;
    this.shown = followClock(this.shown, beat, frameBeats, this.sample.playing);
    if (this.loop && this.shown >= this.loop[1] && this.sample.beat < this.loop[1]) this.shown = wrapIntoLoop(this.shown, this.loop);
    this.cursor = this.shown;
    this.moved(this.cursor);
    requestAnimationFrame(this.frame);
  }

  async pollWindow() {
    while (this.playing && this.windowOpen) {
      const started = performance.now();
      const answer = await this.request('GET', '/api/transport');
      // An answer that arrives after a pause is older than the beat the pause stopped at.
      if (!this.playing) break;
      if (answer.status === 200 && answer.data) {
        if (!answer.data.window) this.windowOpen = false;
        // Stamped with its arrival, the answer's beat is never ahead of the window's clock.
        this.sample = { beat: Number(answer.data.beat) || 0, time: performance.now(), playing: !!answer.data.playing };
      }
      await new Promise((r) => setTimeout(r, Math.max(0, 50 - (performance.now() - started))));
    }
  }

  // Shift-drag on the ruler sets the loop and starts looping; L stops and restarts it.
  setLoop(range) {
    this.loop = range;
    if (range) this.range = range;
    this.sendWindow();
    this.changed();
  }

  toggleLoop(fallback) {
    if (this.loop) this.loop = null;
    else this.loop = this.range || fallback || null;
    if (this.loop) this.range = this.loop;
    this.sendWindow();
    this.changed();
  }
}
