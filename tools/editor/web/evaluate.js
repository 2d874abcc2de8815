// The player's track evaluation, in single precision, so the curves drawn are the values played.
const f = Math.fround;

export function evaluateTrack(track, localBeat) {
  const points = (track && track.control_points) || [];
  const n = points.length;
  if (n === 0) return 0;
  const repeat = !!track.repeat;
  const beatOf = (p) => f(Number(points[p].beat) || 0);
  const valueOf = (p) => (points[p].text ? 0 : f(Number(points[p].value) || 0));
  const t = f(localBeat);
  let i = n;
  let k = -1;
  for (let j = 0; j < n; j++) {
    if (t >= beatOf(j)) i = j;
    else if (i !== n) {
      k = j;
      break;
    }
  }
  if (k < 0) k = i + 1;
  if (k === n) k = repeat ? 0 : n - 1;
  let a = k + 1;
  if (a === n) a = repeat ? 0 : n - 1;
  const b = i > 0 ? i - 1 : repeat ? n - 1 : 0;
  const mode = track.mode === undefined ? 0 : track.mode;
  if (mode === 0) return i === n ? 0 : valueOf(i);
  if (mode !== 1 && mode !== 2) return 0;
  // Before the first point the player starts the interpolating modes at the first value.
  if (i === n) return valueOf(0);
  const delta = f(beatOf(k) - beatOf(i));
  if (delta === 0) return valueOf(i);
  const u = f(f(t - beatOf(i)) / delta);
  if (mode === 1) return f(f(f(1 - u) * valueOf(i)) + f(u * valueOf(k)));
  const p1 = valueOf(i);
  const p2 = valueOf(k);
  const p0 = f(beatOf(i) - beatOf(b)) > 0.05 ? valueOf(b) : p1;
  const p3 = f(beatOf(a) - beatOf(k)) > 0.05 ? valueOf(a) : p2;
  return f(
    0.5 *
      ((2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u +
        ((p2 - p0) * u + 2 * p1) +
        (3 * p1 - p0 - 3 * p2 + p3) * u * u * u),
  );
}

export const MODE_NAMES = ['Last value', 'Linear', 'Smooth'];

export function isTextTrack(track) {
  return (track.control_points || []).some((p) => p && typeof p.text === 'string' && p.text !== '');
}

// The text a text track shows at a local beat (without placeholders or typing out).
export function textAt(track, localBeat) {
  let text = '';
  for (const p of track.control_points || []) if (localBeat >= p.beat) text = p.text || '';
  return text;
}
