// The curve editor: the selected event's tracks as curves over the same beats as the timeline,
// with their control points to add, move and delete. It draws from `model`: the view, the
// cursor, `selection()` ({event, track (its name), point (an index or null)}), the uniform's
// declared range, and asks `actions` for every change.
import { beatToX, xToBeat, fitCanvas, LABEL_W } from './timeline.js';
import { eventStart, eventEnd, tracksOf, addPoint, movePoint } from './doc.js';
import { evaluateTrack, isTextTrack, textAt } from './evaluate.js';

const R = 5; // control point radius in pixels
const PAD = 14;

export class CurveEditor {
  constructor(canvas, model) {
    this.canvas = canvas;
    this.model = model;
    this.ctx = canvas.getContext('2d');
    this.range = null; // [low, high] of the value axis, fixed while dragging
    this.drag = null;
    this.pending = false;
    canvas.addEventListener('pointerdown', (e) => this.onDown(e));
    canvas.addEventListener('pointermove', (e) => this.onMove(e));
    canvas.addEventListener('pointerup', () => this.onUp());
    canvas.addEventListener('dblclick', (e) => this.onDoubleClick(e));
    canvas.addEventListener('wheel', (e) => model.actions.wheel(e), { passive: false });
    new ResizeObserver(() => this.invalidate()).observe(canvas);
  }

  invalidate() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.draw();
    });
  }

  current() {
    const { event, track: name } = this.model.selection();
    if (!event) return null;
    const track = name ? tracksOf(event)[name] || null : null;
    if (track) this.declared = this.model.uniformRange(event, name);
    return { event, track };
  }

  // The value axis spans the uniform's declared min_val..max_val and every point outside it.
  valueRange(track) {
    if (this.drag && this.range) return this.range;
    let lo = this.declared ? this.declared[0] : Infinity;
    let hi = this.declared ? this.declared[1] : -Infinity;
    for (const p of track.control_points || []) {
      const v = Number(p.value) || 0;
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
    if (!Number.isFinite(lo)) [lo, hi] = [0, 1];
    if (hi - lo < 1e-6) [lo, hi] = [lo - 1, hi + 1];
    const margin = (hi - lo) * 0.1;
    this.range = [lo - margin, hi + margin];
    return this.range;
  }

  valueToY(v) {
    const [lo, hi] = this.range;
    const h = this.canvas.clientHeight;
    return PAD + (1 - (v - lo) / (hi - lo)) * (h - 2 * PAD);
  }

  yToValue(y) {
    const [lo, hi] = this.range;
    const h = this.canvas.clientHeight;
    return lo + (1 - (y - PAD) / (h - 2 * PAD)) * (hi - lo);
  }

  draw() {
    const ctx = this.ctx;
    const { w, h } = fitCanvas(this.canvas, ctx, '#121419');
    ctx.font = '11px sans-serif';
    const sel = this.current();
    const view = this.model.view;
    const cursorX = beatToX(view, this.model.cursor());
    if (!sel || !sel.track) {
      ctx.fillStyle = '#6b7383';
      ctx.fillText(sel ? 'Pick or add a track above.' : 'Select an event to edit its tracks.', LABEL_W + 10, 24);
      return;
    }
    const { event, track } = sel;
    const start = eventStart(event);
    const end = eventEnd(event);
    const xs = Math.max(LABEL_W, beatToX(view, start));
    const xe = Math.min(w, beatToX(view, end));
    ctx.fillStyle = '#191c23';
    if (xe > xs) ctx.fillRect(xs, 0, xe - xs, h);
    const points = track.control_points || [];
    if (isTextTrack(track)) this.drawText(ctx, w, h, event, track);
    else this.drawCurve(ctx, w, h, event, track, xs, xe);
    // points
    for (let i = 0; i < points.length; i++) {
      const x = beatToX(view, start + (Number(points[i].beat) || 0));
      if (x < LABEL_W - R || x > w + R) continue;
      const y = points[i].text ? h / 2 : this.valueToY(Number(points[i].value) || 0);
      ctx.beginPath();
      ctx.arc(x, y, R, 0, Math.PI * 2);
      ctx.fillStyle = i === this.model.selection().point ? '#ffffff' : '#ffd34d';
      ctx.fill();
      ctx.strokeStyle = '#000';
      ctx.lineWidth = 1;
      ctx.stroke();
    }
    if (cursorX >= LABEL_W && cursorX <= w) {
      ctx.fillStyle = '#ffd34d';
      ctx.fillRect(Math.round(cursorX) - 1, 0, 2, h);
    }
    ctx.fillStyle = '#1d2027';
    ctx.fillRect(0, 0, LABEL_W, h);
    ctx.fillStyle = '#d7dce5';
    ctx.fillText(this.model.selection().track, 8, h / 2 - 8, LABEL_W - 12);
    if (!isTextTrack(track)) {
      ctx.fillStyle = '#9aa3b2';
      ctx.fillText(formatValue(this.range[1]), 8, PAD + 4);
      ctx.fillText(formatValue(this.range[0]), 8, h - PAD + 4);
      const v = this.model.cursor() >= start && this.model.cursor() <= end ? evaluateTrack(track, this.model.cursor() - start) : null;
      if (v !== null) {
        ctx.fillStyle = '#ffd34d';
        ctx.fillText('at cursor: ' + formatValue(v), 8, h / 2 + 10);
      }
    }
  }

  drawCurve(ctx, w, h, event, track, xs, xe) {
    this.valueRange(track);
    const view = this.model.view;
    const start = eventStart(event);
    ctx.strokeStyle = '#2a2f3a';
    ctx.beginPath();
    const zeroY = this.valueToY(0);
    ctx.moveTo(LABEL_W, zeroY);
    ctx.lineTo(w, zeroY);
    ctx.stroke();
    if (xe <= xs) return;
    ctx.strokeStyle = '#5ec8ff';
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    for (let x = Math.floor(xs); x <= Math.ceil(xe); x++) {
      const local = Math.min(eventEnd(event), xToBeat(view, x)) - start;
      const y = this.valueToY(evaluateTrack(track, local));
      if (x === Math.floor(xs)) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.stroke();
    ctx.lineWidth = 1;
  }

  drawText(ctx, w, h, event, track) {
    this.range = [0, 1];
    const view = this.model.view;
    const start = eventStart(event);
    const points = track.control_points || [];
    ctx.font = '12px sans-serif';
    for (let i = 0; i < points.length; i++) {
      const x = beatToX(view, start + (Number(points[i].beat) || 0));
      const next = i + 1 < points.length ? beatToX(view, start + points[i + 1].beat) : beatToX(view, eventEnd(event));
      if (next < LABEL_W || x > w) continue;
      ctx.fillStyle = '#2b3242';
      ctx.fillRect(x, h / 2 - 14, Math.max(0, next - x - 2), 28);
      ctx.fillStyle = '#e9ecf2';
      ctx.fillText(points[i].text || '', x + 8, h / 2 + 4, Math.max(10, next - x - 14));
    }
    const cursorText = textAt(track, this.model.cursor() - start);
    ctx.fillStyle = '#9aa3b2';
    ctx.fillText('at cursor: ' + cursorText, LABEL_W + 8, h - 6);
  }

  local(e) {
    const r = this.canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  pointAt(x, y) {
    const sel = this.current();
    if (!sel || !sel.track) return -1;
    const start = eventStart(sel.event);
    const points = sel.track.control_points || [];
    const h = this.canvas.clientHeight;
    let best = -1;
    let bestDistance = (R + 3) * (R + 3);
    for (let i = 0; i < points.length; i++) {
      const px = beatToX(this.model.view, start + (Number(points[i].beat) || 0));
      const py = points[i].text ? h / 2 : this.valueToY(Number(points[i].value) || 0);
      const d = (px - x) ** 2 + (py - y) ** 2;
      if (d <= bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    return best;
  }

  onDown(e) {
    const [x, y] = this.local(e);
    if (x < LABEL_W) return;
    const index = this.pointAt(x, y);
    if (index < 0) {
      this.model.actions.seek(Math.max(0, xToBeat(this.model.view, x)));
      return;
    }
    this.canvas.setPointerCapture(e.pointerId);
    this.model.actions.selectPoint(index);
    const sel = this.current();
    const p = sel.track.control_points[index];
    this.drag = { index, x, y, beat: Number(p.beat) || 0, value: Number(p.value) || 0, text: !!p.text };
    this.model.actions.beginEdit();
  }

  onMove(e) {
    const drag = this.drag;
    if (!drag) return;
    const [x, y] = this.local(e);
    const sel = this.current();
    const track = sel.track;
    const beat = Math.max(0, drag.beat + this.model.actions.snapDelta((x - drag.x) / this.model.view.ppb, e.altKey));
    if (!e.shiftKey && beat !== Number(track.control_points[drag.index].beat)) {
      drag.index = movePoint(track, drag.index, beat);
      this.model.actions.selectPoint(drag.index);
    }
    if (!drag.text && !(e.ctrlKey || e.metaKey)) {
      const value = this.yToValue(this.valueToY(drag.value) + (y - drag.y));
      track.control_points[drag.index].value = roundValue(value, this.range);
    }
    this.model.actions.changedLive();
  }

  onUp() {
    if (!this.drag) return;
    this.drag = null;
    this.model.actions.endEdit('Move control point');
    this.invalidate();
  }

  onDoubleClick(e) {
    const [x, y] = this.local(e);
    const sel = this.current();
    if (!sel || !sel.track || x < LABEL_W || this.pointAt(x, y) >= 0) return;
    const beat = Math.max(0, this.model.actions.snapBeat(xToBeat(this.model.view, x)) - eventStart(sel.event));
    const text = isTextTrack(sel.track);
    this.model.actions.addControlPoint(beat, text ? null : roundValue(this.yToValue(y), this.range));
  }
}

// Values dragged with the mouse get as many digits as a pixel is worth, not twelve.
function roundValue(v, range) {
  const step = Math.pow(10, Math.floor(Math.log10((range[1] - range[0]) / 1000)));
  return Math.round(v / step) * step === 0 ? 0 : Number((Math.round(v / step) * step).toPrecision(6));
}

export function formatValue(v) {
  return Number(v.toPrecision(4)).toString();
}
