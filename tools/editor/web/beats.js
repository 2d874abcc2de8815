// The beat clock as the player counts it: beat = seconds * bpm / 60 - beat_offset. The one
// conversion the page uses, for the music, the waveform and the transport.
export function secondsOfBeat(beat, bpm, beatOffset) {
  return ((beat + (beatOffset || 0)) * 60) / (bpm || 120);
}

export function beatOfSeconds(seconds, bpm, beatOffset) {
  return (seconds * (bpm || 120)) / 60 - (beatOffset || 0);
}

// Numbers as the project reads them: decimal only, so "0x10", "1e", "Infinity" are refused
// (null) where Number() would take them.
export function decimalNumber(text) {
  const trimmed = String(text).trim();
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}
