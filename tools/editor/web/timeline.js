// The timeline canvas: beat ruler with the markers, the music's waveform and spectrogram, and
// one lane per event in draw order. It draws only the rows and beats on screen, from `model`:
// the store (document and selection), the view, the transport, `problems()` (event id ->
// worst severity), `secondsOf(beat)` and the `actions` its input asks for.
import {
  eventStart, eventEnd, groupMembers, eventsByName, membershipByName, isHidden, markersOf, moveEvents, resizeEvents,
  rangesOf, SAMPLE, GROUP,
} from './doc.js';

export const RULER_H = 26;
export const WAVE_H = 40;
export const SPEC_H = 40;
export const HEADER_H = RULER_H + WAVE_H + SPEC_H;
export const ROW_H = 22;
export const LABEL_W = 150;
const EDGE = 6; // pixels from a bar's end that resize instead of move

// Sizes the canvas's pixels to its box at the screen's pixel ratio, sets the context to
// draw in CSS pixels and clears it with `background`. Returns the box's size.
export function fitCanvas(canvas, ctx, background) {
  const dpr = window.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
  }
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, w, h);
  return { w, h };
}

export function beatToX(view, beat) {
  return LABEL_W + (beat - view.beat0) * view.ppb;
}
export function xToBeat(view, x) {
  return view.beat0 + (x - LABEL_W) / view.ppb;
}

// The ruler's step: the smallest of beat subdivisions, beats, bars and multiples of bars that
// leaves room for a label.
function rulerStep(ppb) {
  const steps = [0.25, 0.5, 1, 4, 8, 16, 32, 64, 128, 256];
  return steps.find((s) => s * ppb >= 60) || 512;
}

export class Timeline {
  constructor(canvas, model) {
    this.canvas = canvas;
    this.model = model;
    this.ctx = canvas.getContext('2d');
    this.spectrogram = null; // offscreen canvas, one column per analysis step
    this.drag = null;
    this.hover = null;
    this.pending = false;
    this.lastDrawMs = 0;
    canvas.addEventListener('pointerdown', (e) => this.onDown(e));
    canvas.addEventListener('pointermove', (e) => this.onMove(e));
    canvas.addEventListener('pointerup', (e) => this.onUp(e));
    canvas.addEventListener('dblclick', (e) => this.onDoubleClick(e));
    canvas.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
    new ResizeObserver(() => this.invalidate()).observe(canvas);
  }

  setAnalysis(analysis) {
    this.analysis = analysis;
    this.spectrogram = null;
    const spec = analysis && analysis.spectrogram;
    if (spec && spec.bins > 0 && spec.data) {
      const bytes = Uint8Array.from(atob(spec.data), (c) => c.charCodeAt(0));
      const columns = Math.floor(bytes.length / spec.bins);
      if (columns > 0) {
        const off = document.createElement('canvas');
        off.width = columns;
        off.height = spec.bins;
        const image = off.getContext('2d').createImageData(columns, spec.bins);
        for (let c = 0; c < columns; c++)
          for (let b = 0; b < spec.bins; b++) {
            const v = bytes[c * spec.bins + b];
            const o = ((spec.bins - 1 - b) * columns + c) * 4; // low frequencies at the bottom
            image.data[o] = Math.min(255, v * 1.6);
            image.data[o + 1] = Math.max(0, v * 1.2 - 60);
            image.data[o + 2] = 90 + v * 0.6;
            image.data[o + 3] = 255;
          }
        off.getContext('2d').putImageData(image, 0, 0);
        this.spectrogram = off;
      }
    }
    this.invalidate();
  }

  invalidate() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.draw();
    });
  }

  rowAt(y) {
    if (y < HEADER_H) return -1;
    return Math.floor((y - HEADER_H + this.model.view.scrollY) / ROW_H);
  }

  maxScroll() {
    const rows = this.model.store.doc.events.length;
    return Math.max(0, rows * ROW_H - (this.canvas.clientHeight - HEADER_H) + ROW_H);
  }

  draw() {
    const t0 = performance.now();
    const ctx = this.ctx;
    const { w, h } = fitCanvas(this.canvas, ctx, '#16181d');
    const { view, transport } = this.model;
    this.drawLanes(ctx, w, h);
    this.drawLoopAndGrid(ctx, w, h);
    this.drawWave(ctx, w);
    this.drawSpectrogram(ctx, w);
    this.drawRuler(ctx, w);
    // cursor
    const cx = beatToX(view, transport.cursor);
    if (cx >= LABEL_W && cx <= w) {
      ctx.fillStyle = '#ffd34d';
      ctx.fillRect(Math.round(cx) - 1, 0, 2, h);
    }
    ctx.fillStyle = '#1d2027';
    ctx.fillRect(0, 0, LABEL_W, HEADER_H);
    ctx.fillStyle = '#9aa3b2';
    ctx.font = '11px sans-serif';
    ctx.fillText('bar.beat', 8, 17);
    ctx.fillText('waveform', 8, RULER_H + 24);
    ctx.fillText('spectrogram', 8, RULER_H + WAVE_H + 24);
    this.lastDrawMs = performance.now() - t0;
  }

  drawLoopAndGrid(ctx, w, h) {
    const { view, transport } = this.model;
    const loop = transport.loop || transport.range;
    const sub = this.model.snapStep();
    let step = sub;
    while (step * view.ppb < 8) step *= 2;
    const first = Math.ceil(view.beat0 / step) * step;
    const last = xToBeat(view, w);
    ctx.fillStyle = 'rgba(255,255,255,0.035)';
    for (let b = first; b <= last; b += step) {
      const x = Math.round(beatToX(view, b));
      const bar = Math.abs(b / 4 - Math.round(b / 4)) < 1e-9;
      ctx.fillStyle = bar ? 'rgba(255,255,255,0.09)' : 'rgba(255,255,255,0.035)';
      ctx.fillRect(x, HEADER_H, 1, h - HEADER_H);
    }
    if (loop) {
      const x0 = Math.max(LABEL_W, beatToX(view, loop[0]));
      const x1 = Math.min(w, beatToX(view, loop[1]));
      if (x1 > x0) {
        // A range that is not looping (L turned it off) stays as an outline.
        ctx.fillStyle = transport.loop ? 'rgba(80,160,255,0.10)' : 'rgba(80,160,255,0.03)';
        ctx.fillRect(x0, 0, x1 - x0, h);
        ctx.fillStyle = transport.loop ? 'rgba(80,160,255,0.8)' : 'rgba(80,160,255,0.3)';
        ctx.fillRect(x0, 0, x1 - x0, 4);
      }
    }
    const end = this.model.store.doc.end_beat;
    if (typeof end === 'number') {
      const x = beatToX(view, end);
      if (x < w) {
        ctx.fillStyle = 'rgba(0,0,0,0.35)';
        ctx.fillRect(Math.max(LABEL_W, x), HEADER_H, w - Math.max(LABEL_W, x), h - HEADER_H);
      }
    }
  }

  drawRuler(ctx, w) {
    const { view } = this.model;
    ctx.fillStyle = '#1d2027';
    ctx.fillRect(LABEL_W, 0, w - LABEL_W, RULER_H);
    const step = rulerStep(view.ppb);
    const minor = step >= 4 ? step / 4 : step / 2;
    ctx.font = '11px sans-serif';
    const first = Math.floor(view.beat0 / minor) * minor;
    const last = xToBeat(view, w);
    for (let b = first; b <= last; b += minor) {
      const x = Math.round(beatToX(view, b));
      if (x < LABEL_W) continue;
      const major = Math.abs(b / step - Math.round(b / step)) < 1e-9;
      ctx.fillStyle = major ? '#c8cfdb' : '#5a6170';
      ctx.fillRect(x, major ? 8 : 16, 1, major ? RULER_H - 8 : RULER_H - 16);
      if (major) ctx.fillText(barBeatLabel(b), x + 3, 12);
    }
    // Markers: a flag on the ruler, a line down the lanes, the name on a tab under the ruler.
    ctx.font = '10px sans-serif';
    for (const m of markersOf(this.model.store.doc)) {
      const x = Math.round(beatToX(view, m.beat));
      if (x < LABEL_W || x > w) continue;
      const name = String(m.name || '');
      const width = Math.min(120, ctx.measureText(name).width + 6);
      ctx.fillStyle = '#e07bd0';
      ctx.fillRect(x, RULER_H - 10, 1, this.canvas.clientHeight);
      ctx.beginPath();
      ctx.moveTo(x, RULER_H - 10);
      ctx.lineTo(x + 7, RULER_H - 6);
      ctx.lineTo(x, RULER_H - 2);
      ctx.fill();
      ctx.fillStyle = 'rgba(60,20,55,0.9)';
      ctx.fillRect(x + 1, RULER_H, width, 13);
      ctx.fillStyle = '#f4c6ec';
      ctx.fillText(name, x + 4, RULER_H + 10, width - 6);
    }
  }

  drawWave(ctx, w) {
    const y0 = RULER_H;
    ctx.fillStyle = '#101216';
    ctx.fillRect(LABEL_W, y0, w - LABEL_W, WAVE_H);
    const wave = this.analysis && this.analysis.waveform;
    if (!wave || !wave.perSecond || !wave.max || !wave.max.length) return;
    const { view, secondsOf } = this.model;
    const mid = y0 + WAVE_H / 2;
    ctx.fillStyle = '#4fb3a9';
    const n = wave.max.length;
    for (let x = LABEL_W; x < w; x++) {
      const s0 = secondsOf(xToBeat(view, x));
      const s1 = secondsOf(xToBeat(view, x + 1));
      let i0 = Math.floor(s0 * wave.perSecond);
      let i1 = Math.max(i0 + 1, Math.ceil(s1 * wave.perSecond));
      if (i1 <= 0 || i0 >= n) continue;
      i0 = Math.max(0, i0);
      i1 = Math.min(n, i1);
      let lo = 0;
      let hi = 0;
      for (let i = i0; i < i1; i++) {
        if (wave.max[i] > hi) hi = wave.max[i];
        if (wave.min[i] < lo) lo = wave.min[i];
      }
      const top = mid - hi * (WAVE_H / 2 - 2);
      const bottom = mid - lo * (WAVE_H / 2 - 2);
      ctx.fillRect(x, top, 1, Math.max(1, bottom - top));
    }
  }

  drawSpectrogram(ctx, w) {
    const y0 = RULER_H + WAVE_H;
    ctx.fillStyle = '#101216';
    ctx.fillRect(LABEL_W, y0, w - LABEL_W, SPEC_H);
    const spec = this.analysis && this.analysis.spectrogram;
    if (!this.spectrogram || !spec.perSecond) return;
    const columns = this.spectrogram.width;
    const { view, secondsOf } = this.model;
    const c0 = secondsOf(xToBeat(view, LABEL_W)) * spec.perSecond;
    const c1 = secondsOf(xToBeat(view, w)) * spec.perSecond;
    const s0 = Math.max(0, c0);
    const s1 = Math.min(columns, c1);
    if (s1 <= s0) return;
    const x0 = LABEL_W + ((s0 - c0) / (c1 - c0)) * (w - LABEL_W);
    const x1 = LABEL_W + ((s1 - c0) / (c1 - c0)) * (w - LABEL_W);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(this.spectrogram, s0, 0, s1 - s0, this.spectrogram.height, x0, y0, x1 - x0, SPEC_H);
  }

  // Names change only with a recorded edit, so the lookups are rebuilt once per document text.
  names() {
    const key = this.model.store.text;
    if (this.namesKey !== key || !this.namesCache) {
      this.namesKey = key;
      this.namesCache = { byName: eventsByName(this.model.store.doc), membership: membershipByName(this.model.store.doc) };
    }
    return this.namesCache;
  }

  drawLanes(ctx, w, h) {
    const { store, view } = this.model;
    const doc = store.doc;
    const events = doc.events || [];
    const first = Math.max(0, Math.floor(view.scrollY / ROW_H));
    const last = Math.min(events.length - 1, Math.floor((view.scrollY + h - HEADER_H) / ROW_H));
    const { byName, membership } = this.names();
    const problems = this.model.problems();
    const beatL = view.beat0;
    const beatR = xToBeat(view, w);
    const lane = this.drag && this.drag.kind === 'lane' ? this.drag : null;
    ctx.font = '12px sans-serif';
    ctx.textBaseline = 'middle';
    for (let i = first; i <= last; i++) {
      const event = events[i];
      const id = store.idOf(event);
      const y = HEADER_H + i * ROW_H - view.scrollY;
      const selected = store.selection.has(id);
      ctx.fillStyle = selected ? '#262c38' : i % 2 ? '#1a1c22' : '#16181d';
      ctx.fillRect(LABEL_W, y, w - LABEL_W, ROW_H);
      const start = eventStart(event);
      const end = eventEnd(event);
      if (end >= beatL && start <= beatR) {
        const x0 = Math.max(LABEL_W - 2, beatToX(view, start));
        const x1 = Math.min(w + 2, beatToX(view, end));
        ctx.globalAlpha = isHidden(event) ? 0.35 : 1;
        ctx.fillStyle = eventColor(event);
        ctx.fillRect(x0, y + 2, Math.max(2, x1 - x0), ROW_H - 4);
        ctx.globalAlpha = 1;
        if (event.type === GROUP && byName) {
          for (const m of groupMembers(doc, event, byName)) {
            const m0 = Math.max(x0, beatToX(view, m.start));
            const m1 = Math.min(x1, beatToX(view, m.end));
            if (m1 <= m0) continue;
            ctx.fillStyle = 'rgba(20,20,30,0.55)';
            ctx.fillRect(m0, y + 10, m1 - m0, ROW_H - 13);
            ctx.fillStyle = '#f2e6ff';
            ctx.font = '9px sans-serif';
            if (m1 - m0 > 30) ctx.fillText(m.event.name, m0 + 2, y + 15, m1 - m0 - 4);
            ctx.font = '12px sans-serif';
          }
        }
        const problem = problems.get(id);
        if (selected || problem) {
          ctx.strokeStyle = problem === 'error' ? '#ff5050' : problem ? '#ffb020' : '#ffffff';
          ctx.lineWidth = 2;
          ctx.setLineDash(selected && problem ? [4, 3] : []);
          ctx.strokeRect(x0 + 1, y + 3, Math.max(2, x1 - x0) - 2, ROW_H - 6);
          ctx.setLineDash([]);
        }
        const label = event.type === GROUP ? `${event.name} ⟨${event.group}⟩` : event.name;
        if (x1 - x0 > 24) {
          ctx.fillStyle = '#0b0c10';
          if (event.type === GROUP) ctx.font = '10px sans-serif';
          ctx.fillText(label || '', Math.max(x0, LABEL_W) + 4, event.type === GROUP ? y + 6 : y + ROW_H / 2, x1 - Math.max(x0, LABEL_W) - 8);
          ctx.font = '12px sans-serif';
        }
      }
      // The lane's header: its name, and the handle that drags the lane to another place.
      ctx.fillStyle = selected ? '#2d3442' : '#1d2027';
      ctx.fillRect(0, y, LABEL_W, ROW_H);
      ctx.fillStyle = '#5a6170';
      ctx.fillText('⋮⋮', 3, y + ROW_H / 2);
      ctx.fillStyle = isHidden(event) ? '#7d8595' : '#d7dce5';
      const groups = membership.get(event.name);
      const tag = groups ? ` ∈ ${groups.join(',')}` : '';
      ctx.fillText((event.name || '(unnamed)') + tag, 16, y + ROW_H / 2, LABEL_W - 20);
    }
    if (lane && lane.target !== null) {
      ctx.fillStyle = '#5b86c4';
      const row = lane.target > lane.row ? lane.target + 1 : lane.target;
      ctx.fillRect(0, HEADER_H + row * ROW_H - view.scrollY - 1, w, 3);
    }
    if (this.drag && this.drag.kind === 'box' && this.drag.box) {
      const { x0, y0, x1, y1 } = this.drag.box;
      ctx.strokeStyle = '#9cc3ff';
      ctx.lineWidth = 1;
      ctx.fillStyle = 'rgba(120,170,255,0.12)';
      ctx.fillRect(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0));
      ctx.strokeRect(Math.min(x0, x1) + 0.5, Math.min(y0, y1) + 0.5, Math.abs(x1 - x0), Math.abs(y1 - y0));
    }
    ctx.textBaseline = 'alphabetic';
  }

  // --- input ---

  hit(x, y) {
    const row = this.rowAt(y);
    const events = this.model.store.doc.events || [];
    if (row < 0 || row >= events.length) return { row: -1, part: null };
    if (x < LABEL_W) return { row, part: 'header' };
    const event = events[row];
    const x0 = beatToX(this.model.view, eventStart(event));
    const x1 = beatToX(this.model.view, eventEnd(event));
    if (x < x0 - 2 || x > x1 + 2) return { row, part: null };
    if (event.type !== SAMPLE && x > x1 - EDGE && x1 - x0 > 2 * EDGE) return { row, part: 'end' };
    if (event.type !== SAMPLE && x < x0 + EDGE && x1 - x0 > 2 * EDGE) return { row, part: 'start' };
    return { row, part: 'body' };
  }

  local(e) {
    const r = this.canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  onDown(e) {
    const [x, y] = this.local(e);
    const { store, view, actions } = this.model;
    this.canvas.setPointerCapture(e.pointerId);
    if (y < HEADER_H && x >= LABEL_W) {
      const beat = Math.max(0, xToBeat(view, x));
      if (e.shiftKey) {
        this.drag = { kind: 'loop', anchor: actions.snapBeat(beat) };
      } else {
        this.drag = { kind: 'seek' };
        actions.seek(beat);
      }
      return;
    }
    const { row, part } = this.hit(x, y);
    const add = e.shiftKey;
    const toggle = e.ctrlKey || e.metaKey;
    if (row < 0 || !part) {
      // Empty space: a box selects what it touches; a click without a drag selects the lane's event.
      this.drag = { kind: 'box', row, x0: x, y0: y, add: add || toggle, box: null };
      return;
    }
    const id = store.idOf(store.doc.events[row]);
    if (part === 'header') {
      actions.select(id, add ? 'add' : toggle ? 'toggle' : 'only');
      this.drag = { kind: 'lane', row, y0: y, target: null };
      return;
    }
    if (add || toggle) actions.select(id, add ? 'add' : 'toggle');
    else if (!store.selection.has(id)) actions.select(id, 'only');
    else actions.select(id, 'primary');
    if (!store.selection.has(id)) return;
    const events = store.selectedEvents();
    this.drag = { kind: part, id, startX: x, from: rangesOf(events), events, moved: false, clickedOnly: !add && !toggle };
    actions.beginEdit();
  }

  onMove(e) {
    const [x, y] = this.local(e);
    const { view, actions } = this.model;
    const drag = this.drag;
    if (!drag) {
      const { part } = this.hit(x, y);
      const cursors = { start: 'ew-resize', end: 'ew-resize', body: 'grab', header: 'ns-resize' };
      this.canvas.style.cursor = cursors[part] || (y < HEADER_H ? 'text' : 'default');
      return;
    }
    const beat = Math.max(0, xToBeat(view, x));
    if (drag.kind === 'seek') return actions.seek(beat);
    if (drag.kind === 'loop') {
      const b = actions.snapBeat(beat);
      if (b !== drag.anchor) actions.setLoop([Math.min(b, drag.anchor), Math.max(b, drag.anchor)]);
      return;
    }
    if (drag.kind === 'box') {
      if (!drag.box && Math.hypot(x - drag.x0, y - drag.y0) < 4) return;
      drag.box = { x0: drag.x0, y0: drag.y0, x1: x, y1: y };
      return this.invalidate();
    }
    if (drag.kind === 'lane') {
      const row = Math.max(0, Math.min(this.model.store.doc.events.length - 1, this.rowAt(Math.max(HEADER_H, y))));
      drag.target = row === drag.row ? null : row;
      return this.invalidate();
    }
    const delta = actions.snapDelta((x - drag.startX) / view.ppb, e.altKey);
    if (drag.kind === 'body') moveEvents(drag.events, delta, drag.from);
    else resizeEvents(drag.events, drag.kind, delta, drag.from);
    drag.moved = true;
    actions.changedLive();
  }

  onUp() {
    const drag = this.drag;
    this.drag = null;
    if (!drag) return;
    const { store, actions } = this.model;
    if (drag.kind === 'body' || drag.kind === 'start' || drag.kind === 'end') {
      actions.endEdit(drag.kind === 'body' ? 'Move events' : 'Resize events');
      // A click on one of several selected events, without a drag, selects that one alone.
      if (!drag.moved && drag.clickedOnly && store.selection.size > 1) actions.select(drag.id, 'only');
    } else if (drag.kind === 'box') {
      if (drag.box) actions.selectMany(this.eventsInBox(drag.box).map((ev) => store.idOf(ev)), drag.add);
      else if (drag.row >= 0) actions.select(store.idOf(store.doc.events[drag.row]), 'only');
      else actions.clearSelection();
    } else if (drag.kind === 'lane' && drag.target !== null) {
      actions.moveRow(drag.row, drag.target);
    }
    this.invalidate();
  }

  eventsInBox({ x0, y0, x1, y1 }) {
    const { view, store } = this.model;
    const [left, right] = [xToBeat(view, Math.min(x0, x1)), xToBeat(view, Math.max(x0, x1))];
    const [top, bottom] = [this.rowAt(Math.max(HEADER_H, Math.min(y0, y1))), this.rowAt(Math.max(HEADER_H, Math.max(y0, y1)))];
    return store.doc.events.filter((ev, i) => i >= top && i <= bottom && eventEnd(ev) >= left && eventStart(ev) <= right);
  }

  onDoubleClick(e) {
    const [x, y] = this.local(e);
    if (y < HEADER_H || x < LABEL_W) return;
    const { part } = this.hit(x, y);
    if (part) return;
    const { actions, view } = this.model;
    actions.createEventAt(actions.snapBeat(Math.max(0, xToBeat(view, x))));
  }

  onWheel(e) {
    e.preventDefault();
    const [x] = this.local(e);
    const { actions, view } = this.model;
    if (e.ctrlKey || e.metaKey) {
      actions.zoomAround(xToBeat(view, Math.max(LABEL_W, x)), Math.exp(-e.deltaY * 0.002));
    } else if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      actions.scrollBeats(((e.shiftKey ? e.deltaY : e.deltaX) || 0) / view.ppb);
    } else {
      actions.scrollRows(e.deltaY);
    }
  }
}

export function barBeatLabel(beat) {
  const bar = Math.floor(beat / 4) + 1;
  const inBar = beat - (bar - 1) * 4 + 1;
  const text = Number.isInteger(inBar) ? String(inBar) : inBar.toFixed(2).replace(/0+$/, '');
  return `${bar}.${text}`;
}

function eventColor(event) {
  if (event.type === SAMPLE) return '#f0a35e';
  if (event.type === GROUP) return '#b48cf2';
  if (event.type !== 1) return '#7d8391';
  let hash = 0;
  for (const c of event.effect || '') hash = (hash * 31 + c.charCodeAt(0)) | 0;
  return `hsl(${(((hash % 360) + 360) % 360)}, 55%, 62%)`;
}
