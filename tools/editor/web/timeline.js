// The timeline canvas: beat ruler, the music's waveform and spectrogram, and one lane per event.
// It draws only the rows and beats on screen, from the document the editor holds.
import { eventStart, eventEnd, groupMembers, eventsByName, membershipByName, SAMPLE, GROUP } from './doc.js';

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
  constructor(canvas, editor) {
    this.canvas = canvas;
    this.editor = editor;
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
    return Math.floor((y - HEADER_H + this.editor.view.scrollY) / ROW_H);
  }

  maxScroll() {
    const rows = (this.editor.doc.events || []).length;
    return Math.max(0, rows * ROW_H - (this.canvas.clientHeight - HEADER_H) + ROW_H);
  }

  draw() {
    const t0 = performance.now();
    const ctx = this.ctx;
    const { w, h } = fitCanvas(this.canvas, ctx, '#16181d');
    const { view } = this.editor;
    this.drawLanes(ctx, w, h);
    this.drawLoopAndGrid(ctx, w, h);
    this.drawRuler(ctx, w);
    this.drawWave(ctx, w);
    this.drawSpectrogram(ctx, w);
    // cursor
    const cx = beatToX(view, this.editor.cursor);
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
    const { view, loop } = this.editor;
    const sub = this.editor.snap > 0 ? 1 / this.editor.snap : 1;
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
        ctx.fillStyle = 'rgba(80,160,255,0.10)';
        ctx.fillRect(x0, 0, x1 - x0, h);
        ctx.fillStyle = 'rgba(80,160,255,0.8)';
        ctx.fillRect(x0, 0, x1 - x0, 4);
      }
    }
    const end = this.editor.doc.end_beat;
    if (typeof end === 'number') {
      const x = beatToX(view, end);
      if (x < w) {
        ctx.fillStyle = 'rgba(0,0,0,0.35)';
        ctx.fillRect(Math.max(LABEL_W, x), HEADER_H, w - Math.max(LABEL_W, x), h - HEADER_H);
      }
    }
  }

  drawRuler(ctx, w) {
    const { view } = this.editor;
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
  }

  secondsToX(seconds) {
    return beatToX(this.editor.view, this.editor.beatOf(seconds));
  }

  drawWave(ctx, w) {
    const y0 = RULER_H;
    ctx.fillStyle = '#101216';
    ctx.fillRect(LABEL_W, y0, w - LABEL_W, WAVE_H);
    const wave = this.analysis && this.analysis.waveform;
    if (!wave || !wave.perSecond || !wave.max || !wave.max.length) return;
    const { view } = this.editor;
    const mid = y0 + WAVE_H / 2;
    ctx.fillStyle = '#4fb3a9';
    const n = wave.max.length;
    for (let x = LABEL_W; x < w; x++) {
      const s0 = this.editor.secondsOf(xToBeat(view, x));
      const s1 = this.editor.secondsOf(xToBeat(view, x + 1));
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
    const { view } = this.editor;
    const c0 = this.editor.secondsOf(xToBeat(view, LABEL_W)) * spec.perSecond;
    const c1 = this.editor.secondsOf(xToBeat(view, w)) * spec.perSecond;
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
    const key = this.editor.docText;
    if (this.namesKey !== key || !this.namesCache) {
      this.namesKey = key;
      this.namesCache = { byName: eventsByName(this.editor.doc), membership: membershipByName(this.editor.doc) };
    }
    return this.namesCache;
  }

  drawLanes(ctx, w, h) {
    const editor = this.editor;
    const { view, doc } = editor;
    const events = doc.events || [];
    const first = Math.max(0, Math.floor(view.scrollY / ROW_H));
    const last = Math.min(events.length - 1, Math.floor((view.scrollY + h - HEADER_H) / ROW_H));
    const { byName, membership } = this.names();
    const errors = editor.messageIndexByEvent();
    const beatL = view.beat0;
    const beatR = xToBeat(view, w);
    ctx.font = '12px sans-serif';
    ctx.textBaseline = 'middle';
    for (let i = first; i <= last; i++) {
      const event = events[i];
      const y = HEADER_H + i * ROW_H - view.scrollY;
      const selected = editor.selectedEvent === i;
      ctx.fillStyle = selected ? '#262c38' : i % 2 ? '#1a1c22' : '#16181d';
      ctx.fillRect(LABEL_W, y, w - LABEL_W, ROW_H);
      const start = eventStart(event);
      const end = eventEnd(event);
      if (end >= beatL && start <= beatR) {
        const x0 = Math.max(LABEL_W - 2, beatToX(view, start));
        const x1 = Math.min(w + 2, beatToX(view, end));
        const color = eventColor(event);
        ctx.globalAlpha = event.visible === 'false' ? 0.45 : 1;
        ctx.fillStyle = color;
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
        if (selected) {
          ctx.strokeStyle = '#ffffff';
          ctx.lineWidth = 2;
          ctx.strokeRect(x0 + 1, y + 3, Math.max(2, x1 - x0) - 2, ROW_H - 6);
        }
        if (errors.has(i)) {
          ctx.strokeStyle = errors.get(i) === 'error' ? '#ff5050' : '#ffb020';
          ctx.lineWidth = 2;
          ctx.strokeRect(x0 + 1, y + 3, Math.max(2, x1 - x0) - 2, ROW_H - 6);
        }
        const label = event.type === GROUP ? `${event.name} ⟨${event.group}⟩` : event.name;
        if (x1 - x0 > 24 && event.type !== GROUP) {
          ctx.fillStyle = '#0b0c10';
          ctx.fillText(label || '', Math.max(x0, LABEL_W) + 4, y + ROW_H / 2, x1 - Math.max(x0, LABEL_W) - 8);
        } else if (event.type === GROUP && x1 - x0 > 24) {
          ctx.fillStyle = '#0b0c10';
          ctx.font = '10px sans-serif';
          ctx.fillText(label, Math.max(x0, LABEL_W) + 4, y + 6, x1 - Math.max(x0, LABEL_W) - 8);
          ctx.font = '12px sans-serif';
        }
      }
      // label column
      ctx.fillStyle = selected ? '#2d3442' : '#1d2027';
      ctx.fillRect(0, y, LABEL_W, ROW_H);
      ctx.fillStyle = '#d7dce5';
      const groups = membership.get(event.name);
      const tag = groups ? ` ∈ ${groups.join(',')}` : '';
      ctx.fillText((event.name || '(unnamed)') + tag, 8, y + ROW_H / 2, LABEL_W - 12);
    }
    ctx.textBaseline = 'alphabetic';
  }

  // --- input ---

  hit(x, y) {
    const row = this.rowAt(y);
    const events = this.editor.doc.events || [];
    if (row < 0 || row >= events.length || x < LABEL_W) return { row: row < events.length ? row : -1, part: null };
    const event = events[row];
    const x0 = beatToX(this.editor.view, eventStart(event));
    const x1 = beatToX(this.editor.view, eventEnd(event));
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
    const editor = this.editor;
    this.canvas.setPointerCapture(e.pointerId);
    if (y < HEADER_H && x >= LABEL_W) {
      const beat = Math.max(0, xToBeat(editor.view, x));
      if (e.shiftKey) {
        const b = editor.snapBeat(beat);
        this.drag = { kind: 'loop', anchor: b };
        editor.setLoop(null);
      } else {
        this.drag = { kind: 'seek' };
        editor.seek(beat);
      }
      return;
    }
    const { row, part } = this.hit(x, y);
    if (row < 0) return;
    editor.selectEvent(row);
    if (!part) return;
    const event = editor.doc.events[row];
    this.drag = {
      kind: part,
      row,
      startX: x,
      start: eventStart(event),
      end: eventEnd(event),
      moved: false,
    };
    editor.beginEdit();
  }

  onMove(e) {
    const [x, y] = this.local(e);
    const editor = this.editor;
    const drag = this.drag;
    if (!drag) {
      const { part } = this.hit(x, y);
      this.canvas.style.cursor = part === 'start' || part === 'end' ? 'ew-resize' : part === 'body' ? 'grab' : y < HEADER_H ? 'text' : 'default';
      return;
    }
    const beat = Math.max(0, xToBeat(editor.view, x));
    if (drag.kind === 'seek') return editor.seek(beat);
    if (drag.kind === 'loop') {
      const b = editor.snapBeat(beat);
      if (b !== drag.anchor) editor.setLoop([Math.min(b, drag.anchor), Math.max(b, drag.anchor)]);
      return;
    }
    const delta = editor.snapDelta((x - drag.startX) / editor.view.ppb, e.altKey);
    const event = editor.doc.events[drag.row];
    if (drag.kind === 'body') {
      const start = Math.max(0, drag.start + delta);
      editor.setEventRange(event, start, start + (drag.end - drag.start));
    } else if (drag.kind === 'end') {
      editor.setEventRange(event, drag.start, Math.max(drag.start, drag.end + delta));
    } else {
      editor.setEventRange(event, Math.max(0, Math.min(drag.end, drag.start + delta)), drag.end);
    }
    drag.moved = true;
  }

  onUp(e) {
    const drag = this.drag;
    this.drag = null;
    if (!drag) return;
    if (drag.kind === 'body' || drag.kind === 'start' || drag.kind === 'end')
      this.editor.endEdit(drag.kind === 'body' ? 'Move event' : 'Resize event');
  }

  onDoubleClick(e) {
    const [x, y] = this.local(e);
    if (y < HEADER_H || x < LABEL_W) return;
    const { part } = this.hit(x, y);
    if (part) return;
    this.editor.createEventAt(this.editor.snapBeat(Math.max(0, xToBeat(this.editor.view, x))));
  }

  onWheel(e) {
    e.preventDefault();
    const [x] = this.local(e);
    const editor = this.editor;
    if (e.ctrlKey || e.metaKey) {
      editor.zoomAround(xToBeat(editor.view, Math.max(LABEL_W, x)), Math.exp(-e.deltaY * 0.002));
    } else if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      editor.scrollBeats(((e.shiftKey ? e.deltaY : e.deltaX) || 0) / editor.view.ppb);
    } else {
      editor.scrollRows(e.deltaY);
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
