// The editor page: holds the document, records undo steps, saves every change as a whole
// document and keeps the timeline, curves, properties, preview and transport in step.
import { request, frameUrl, withToken } from './api.js';
import { projectText, integerKeysFromSchema } from './jsontext.js';
import { History } from './history.js';
import * as D from './doc.js';
import { Timeline, LABEL_W, barBeatLabel, xToBeat, beatToX, ROW_H, HEADER_H } from './timeline.js';
import { CurveEditor } from './curves.js';
import { isTextTrack } from './evaluate.js';
import { renderProperties } from './properties.js';

const $ = (id) => document.getElementById(id);
const PREVIEW_W = 480;
const PREVIEW_H = 270;

// Runs an async job with the latest value asked for, one at a time, dropping values that were
// overtaken while a run was under way.
class Latest {
  constructor(job) {
    this.job = job;
    this.wanted = undefined;
    this.running = false;
  }
  push(value) {
    this.wanted = value;
    if (!this.running) this.run();
  }
  async run() {
    this.running = true;
    while (this.wanted !== undefined) {
      const value = this.wanted;
      this.wanted = undefined;
      try {
        await this.job(value);
      } catch (error) {
        console.warn(error);
      }
    }
    this.running = false;
  }
}

const SHORTCUTS = [
  { keys: 'Space', text: 'Play / pause', match: (e) => e.key === ' ', run: (ed) => ed.togglePlay() },
  { keys: '← / →', text: 'Move the cursor one snap step (Shift: one bar)', match: (e) => e.key === 'ArrowLeft' || e.key === 'ArrowRight',
    run: (ed, e) => ed.seek(Math.max(0, ed.cursor + (e.key === 'ArrowLeft' ? -1 : 1) * (e.shiftKey ? 4 : ed.snapStep()))) },
  { keys: 'Home / End', text: 'Cursor to the start / the end', match: (e) => e.key === 'Home' || e.key === 'End',
    run: (ed, e) => ed.seek(e.key === 'Home' ? 0 : ed.doc.end_beat || 0) },
  { keys: '+ / −', text: 'Zoom in / out around the cursor (Ctrl+wheel: around the mouse)', match: (e) => ['+', '=', '-', '_'].includes(e.key) && !e.ctrlKey,
    run: (ed, e) => ed.zoomAround(ed.cursor, e.key === '+' || e.key === '=' ? 1.5 : 1 / 1.5) },
  { keys: 'F', text: 'Fit the whole production', match: (e) => e.key === 'f' && !e.ctrlKey, run: (ed) => ed.fit() },
  { keys: 'Wheel / Shift+wheel', text: 'Scroll lanes / scroll beats', match: () => false },
  { keys: 'PgUp / PgDn', text: 'Scroll the view one screen of beats', match: (e) => e.key === 'PageUp' || e.key === 'PageDown',
    run: (ed, e) => ed.scrollBeats(((e.key === 'PageUp' ? -1 : 1) * ($('timeline').clientWidth - LABEL_W)) / ed.view.ppb) },
  { keys: 'Click ruler', text: 'Seek; drag to scrub; Shift+drag marks a loop range', match: () => false },
  { keys: 'L', text: 'Loop the marked range or the selected event; again to stop looping', match: (e) => e.key === 'l' && !e.ctrlKey, run: (ed) => ed.toggleLoop() },
  { keys: 'Drag a bar', text: 'Move it (its ends: resize); Alt: no snap', match: () => false },
  { keys: 'Double-click a lane', text: 'New event there', match: () => false },
  { keys: 'N', text: 'New event at the cursor', match: (e) => e.key === 'n' && !e.ctrlKey, run: (ed) => ed.createEventAt(ed.snapBeat(ed.cursor)) },
  { keys: 'Ctrl+D', text: 'Duplicate the selected event', match: (e) => e.key === 'd' && (e.ctrlKey || e.metaKey), run: (ed) => ed.duplicate() },
  { keys: 'Delete', text: 'Delete the selected control point, else the selected event', match: (e) => e.key === 'Delete' || e.key === 'Backspace', run: (ed) => ed.deleteSelection() },
  { keys: 'F2', text: 'Rename the selected event', match: (e) => e.key === 'F2', run: () => { const f = $('prop-name'); if (f) { f.focus(); f.select(); } } },
  { keys: 'Double-click curve', text: 'Add a control point; drag points to move (Shift: value only, Ctrl: beat only)', match: () => false },
  { keys: 'M', text: 'Next interpolation mode of the track (Last value, Linear, Smooth)', match: (e) => e.key === 'm' && !e.ctrlKey, run: (ed) => ed.cycleMode() },
  { keys: 'R', text: 'Toggle the track\'s repeat', match: (e) => e.key === 'r' && !e.ctrlKey, run: (ed) => ed.toggleRepeat() },
  { keys: 'S', text: 'Next snap subdivision', match: (e) => e.key === 's' && !e.ctrlKey, run: (ed) => ed.cycleSnap() },
  { keys: 'Ctrl+Z', text: 'Undo', match: (e) => (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'z' && !e.shiftKey, run: (ed) => ed.undo() },
  { keys: 'Ctrl+Shift+Z / Ctrl+Y', text: 'Redo', match: (e) => (e.ctrlKey || e.metaKey) && ((e.key.toLowerCase() === 'z' && e.shiftKey) || e.key === 'y'), run: (ed) => ed.redo() },
  { keys: '?', text: 'This help', match: (e) => e.key === '?', run: (ed) => ed.toggleHelp() },
  { keys: 'Escape', text: 'Close help; clear the selection', match: (e) => e.key === 'Escape', run: (ed) => ed.escape() },
];

class Editor {
  constructor() {
    this.doc = {};
    this.docText = '';
    this.schema = null;
    this.integerKeys = undefined;
    this.messages = [];
    this.messagesByEvent = new Map();
    this.history = new History(500);
    this.view = { beat0: -1, ppb: 8, scrollY: 0 };
    this.cursor = 0;
    this.loop = null;
    this.marked = null; // a range marked on the ruler, looped by L
    this.snap = 4;
    this.selectedEvent = null;
    this.selectedTrack = null;
    this.selectedPoint = null;
    this.playing = false;
    this.windowOpen = false;
    this.saves = 0;
    this.detectedTempo = null; // {bpm, beat_offset, first_beat_seconds, confidence} found in the music
    this.editBefore = null;
    this.timeline = new Timeline($('timeline'), this);
    this.curves = new CurveEditor($('curves'), this);
    this.audio = $('music');
    this.clock = null; // {beat, time} when the page keeps time without audio
    this.preview = new Latest((beat) => this.drawPreview(beat));
    this.transportSync = new Latest((body) => request('PUT', '/api/transport', JSON.stringify(body)));
    this.saver = new Latest((text) => this.putDocument(text));
  }

  async start() {
    const [project, schema, status] = await Promise.all([
      request('GET', '/api/project'),
      request('GET', '/api/schema'),
      request('GET', '/api/status'),
    ]);
    if (project.status !== 200) return this.showSaveState('error', 'cannot load the project: ' + (project.data && project.data.error));
    if (schema.status === 200) {
      this.schema = schema.data;
      this.integerKeys = integerKeysFromSchema(this.schema);
    }
    this.windowOpen = !!(status.data && status.data.window);
    this.setDocument(project.data);
    this.fit();
    this.wireControls();
    this.fillHelp();
    const checked = request('GET', '/api/check').then((r) => r.status === 200 && this.setMessages(r.data.messages || []));
    const analysed = request('GET', '/api/analysis').then((r) => {
      if (r.status !== 200) return;
      this.timeline.setAnalysis(r.data);
      this.detectedTempo = r.data.detectedTempo || null;
      this.refreshTempo();
    });
    Promise.all([checked, analysed]).then(() => (document.body.dataset.loaded = 'true'));
    if (!this.windowOpen) this.audio.src = withToken('/api/music');
    setInterval(() => this.pollStatus(), 1500);
    this.refresh();
    this.preview.push(this.cursor);
    document.body.dataset.ready = 'true';
  }

  setDocument(doc) {
    this.doc = doc && typeof doc === 'object' ? doc : {};
    if (!Array.isArray(this.doc.events)) this.doc.events = [];
    this.docText = projectText(this.doc, this.integerKeys);
  }

  // --- edits, undo and saving ---

  beginEdit() {
    this.editBefore = this.docText;
  }

  changedLive() {
    this.refresh(false);
  }

  endEdit(label) {
    const before = this.editBefore;
    this.editBefore = null;
    const text = projectText(this.doc, this.integerKeys);
    if (before === null || text === before) return this.refresh();
    this.history.record(before);
    this.docText = text;
    this.lastLabel = label;
    this.saver.push(text);
    this.refresh();
    this.preview.push(this.cursor);
  }

  edit(label, change) {
    this.beginEdit();
    change(this.doc);
    this.endEdit(label);
  }

  restore(text) {
    this.doc = JSON.parse(text);
    this.docText = text;
    this.validateSelection();
    this.saver.push(text);
    this.refresh();
    this.preview.push(this.cursor);
  }

  undo() {
    const text = this.history.undo(this.docText);
    if (text !== null) this.restore(text);
  }

  redo() {
    const text = this.history.redo(this.docText);
    if (text !== null) this.restore(text);
  }

  async putDocument(text) {
    this.showSaveState('saving', 'saving…');
    const answer = await request('PUT', '/api/project', text);
    if (answer.status === 200) {
      this.saves += 1;
      document.body.dataset.saves = String(this.saves);
      this.setMessages((answer.data && answer.data.messages) || []);
      this.showSaveState('saved', 'saved');
      this.preview.push(this.cursor);
    } else if (answer.status === 409) {
      this.showBanner(answer.data);
      this.showSaveState('error', 'not saved: changed on disk');
    } else {
      this.showSaveState('error', 'not saved: ' + ((answer.data && answer.data.error) || 'status ' + answer.status));
    }
  }

  showSaveState(state, text) {
    const el = $('save-state');
    el.textContent = text;
    el.className = 'readout ' + state;
    document.body.dataset.saveState = state;
  }

  setMessages(messages) {
    this.messages = Array.isArray(messages) ? messages : [];
    const worst = new Map();
    for (const m of this.messages) {
      const match = /^\/events\/(\d+)(\/|$)/.exec(m.pointer || '');
      if (!match) continue;
      const i = Number(match[1]);
      if (worst.get(i) !== 'error') worst.set(i, m.severity);
    }
    this.messagesByEvent = worst;
    this.refresh();
  }

  messageIndexByEvent() {
    return this.messagesByEvent;
  }

  // --- selection ---

  selectedEventObject() {
    return this.selectedEvent === null ? null : this.doc.events[this.selectedEvent] || null;
  }

  selectEvent(index) {
    if (this.selectedEvent !== index) {
      this.selectedEvent = index;
      this.selectedPoint = null;
      const tracks = Object.keys(D.tracksOf(this.doc.events[index]));
      if (!tracks.includes(this.selectedTrack)) this.selectedTrack = tracks[0] || null;
    }
    this.refresh();
  }

  selectPoint(index) {
    this.selectedPoint = index;
    this.refreshTrackBar();
    this.curves.invalidate();
  }

  validateSelection() {
    const event = this.selectedEventObject();
    if (!event) {
      this.selectedEvent = null;
      this.selectedTrack = null;
      this.selectedPoint = null;
      return;
    }
    const tracks = D.tracksOf(event);
    if (!tracks[this.selectedTrack]) this.selectedTrack = Object.keys(tracks)[0] || null;
    const points = this.selectedTrack ? tracks[this.selectedTrack].control_points || [] : [];
    if (this.selectedPoint !== null && this.selectedPoint >= points.length) this.selectedPoint = null;
  }

  escape() {
    if (!$('help').hidden) return this.toggleHelp();
    this.selectedEvent = null;
    this.selectedPoint = null;
    this.refresh();
  }

  // --- event operations ---

  setEventRange(event, start, end) {
    D.setEventRange(event, start, end);
    this.refresh(false);
  }

  createEventAt(beat) {
    let index = null;
    this.edit('New event', (doc) => {
      index = D.newEvent(doc, beat, 4);
    });
    this.selectEvent(index);
    this.scrollToRow(index);
  }

  duplicate() {
    if (this.selectedEvent === null) return;
    let index = null;
    this.edit('Duplicate event', (doc) => {
      index = D.duplicateEvent(doc, this.selectedEvent);
    });
    this.selectEvent(index);
    this.scrollToRow(index);
  }

  deleteSelection() {
    const event = this.selectedEventObject();
    if (!event) return;
    if (this.selectedTrack && this.selectedPoint !== null) {
      const track = D.tracksOf(event)[this.selectedTrack];
      this.edit('Delete control point', () => track.control_points.splice(this.selectedPoint, 1));
      this.selectedPoint = null;
      return this.refresh();
    }
    this.edit('Delete event', (doc) => D.deleteEvent(doc, this.selectedEvent));
    this.validateSelection();
    this.refresh();
  }

  changeEventField(key, value) {
    const index = this.selectedEvent;
    this.edit('Change ' + key, (doc) => {
      const event = doc.events[index];
      if (key === 'name') return D.renameEvent(doc, index, value);
      if (key === 'type' && value !== event.type) {
        const start = D.eventStart(event);
        const end = D.eventEnd(event);
        event.type = value;
        if (value === D.SAMPLE) {
          delete event.start_beat;
          delete event.end_beat;
          event.beat = start;
        } else {
          delete event.beat;
          event.start_beat = start;
          event.end_beat = Math.max(end, start + 1);
        }
        return;
      }
      event[key] = value;
    });
  }

  // --- tracks and control points ---

  selectedTrackObject() {
    const event = this.selectedEventObject();
    return event && this.selectedTrack ? D.tracksOf(event)[this.selectedTrack] || null : null;
  }

  addTrack(text) {
    const event = this.selectedEventObject();
    const name = $('new-track-name').value.trim();
    if (!event || !name) return $('new-track-name').focus();
    if (D.tracksOf(event)[name]) {
      this.selectedTrack = name;
      return this.refresh();
    }
    this.edit(text ? 'Add text track' : 'Add track', () => D.addTrack(event, name, text));
    this.selectedTrack = name;
    this.selectedPoint = 0;
    $('new-track-name').value = '';
    this.refresh();
  }

  deleteTrack() {
    const event = this.selectedEventObject();
    if (!event || !this.selectedTrack) return;
    this.edit('Delete track', () => delete D.tracksOf(event)[this.selectedTrack]);
    this.selectedTrack = Object.keys(D.tracksOf(event))[0] || null;
    this.selectedPoint = null;
    this.refresh();
  }

  addControlPoint(beat, value) {
    const track = this.selectedTrackObject();
    if (!track) return;
    let index = null;
    this.edit('Add control point', () => {
      index = D.addPoint(track, value === null ? { beat, text: 'text' } : { beat, value });
    });
    this.selectPoint(index);
  }

  changeTrack(label, change) {
    const track = this.selectedTrackObject();
    if (!track) return;
    this.edit(label, () => change(track));
  }

  cycleMode() {
    this.changeTrack('Change mode', (t) => (t.mode = ((t.mode || 0) + 1) % 3));
  }

  toggleRepeat() {
    this.changeTrack('Toggle repeat', (t) => (t.repeat = !t.repeat));
  }

  changePoint(key, raw) {
    const track = this.selectedTrackObject();
    if (!track || this.selectedPoint === null) return;
    if (key !== 'text') {
      const n = Number(raw);
      if (raw.trim() === '' || !Number.isFinite(n)) return this.refreshTrackBar();
      if (key === 'beat') {
        let index = this.selectedPoint;
        this.edit('Move control point', () => (index = D.movePoint(track, this.selectedPoint, Math.max(0, n))));
        return this.selectPoint(index);
      }
      return this.edit('Change value', () => (track.control_points[this.selectedPoint].value = n));
    }
    this.edit('Change text', () => {
      const p = track.control_points[this.selectedPoint];
      if (raw === '') {
        delete p.text;
        p.value = 0;
      } else {
        delete p.value;
        p.text = raw;
      }
    });
  }

  // --- view ---

  snapStep() {
    return this.snap > 0 ? 1 / this.snap : 1 / 16;
  }

  snapBeat(beat) {
    return this.snap > 0 ? Math.round(beat * this.snap) / this.snap : Math.round(beat * 1000) / 1000;
  }

  snapDelta(delta, off) {
    if (off || this.snap === 0) return Math.round(delta * 1000) / 1000;
    return Math.round(delta * this.snap) / this.snap;
  }

  cycleSnap() {
    const values = [0, 1, 2, 4, 8, 16];
    this.snap = values[(values.indexOf(this.snap) + 1) % values.length];
    $('snap').value = String(this.snap);
  }

  fit() {
    const width = Math.max(200, $('timeline').clientWidth - LABEL_W);
    const end = Math.max(8, Number(this.doc.end_beat) || 0, ...this.doc.events.map(D.eventEnd));
    this.view.ppb = width / (end + 4);
    this.view.beat0 = -1;
    this.redraw();
  }

  zoomAround(beat, factor) {
    const x = beatToX(this.view, beat);
    this.view.ppb = Math.min(2000, Math.max(0.05, this.view.ppb * factor));
    this.view.beat0 = beat - (x - LABEL_W) / this.view.ppb;
    this.redraw();
  }

  scrollBeats(delta) {
    this.view.beat0 = Math.max(-16, this.view.beat0 + delta);
    this.redraw();
  }

  scrollRows(dy) {
    this.view.scrollY = Math.min(this.timeline.maxScroll(), Math.max(0, this.view.scrollY + dy));
    this.redraw();
  }

  scrollToRow(index) {
    const h = $('timeline').clientHeight - HEADER_H;
    const y = index * ROW_H;
    if (y < this.view.scrollY || y + ROW_H > this.view.scrollY + h) this.view.scrollY = Math.max(0, y - h / 2);
    this.redraw();
  }

  redraw() {
    this.timeline.invalidate();
    this.curves.invalidate();
  }

  // Redraws the canvases and, unless only a drag is under way, the panels.
  refresh(panels = true) {
    this.redraw();
    $('position').textContent = `${barBeatLabel(this.cursor)}  (${this.cursor.toFixed(2)})`;
    $('undo').disabled = !this.history.past.length;
    $('redo').disabled = !this.history.future.length;
    this.refreshTempo();
    if (!panels) return;
    this.validateSelection();
    this.refreshTrackBar();
    this.refreshProperties();
  }

  // The project's tempo beside the one `beatline tempo` finds in the music, with a button
  // that writes the music's into bpm and beat_offset when they differ.
  refreshTempo() {
    const found = this.detectedTempo;
    const bpm = Number(this.doc.bpm) || 0;
    const offset = Number(this.doc.beat_offset) || 0;
    let text = `${bpm} bpm`;
    if (found) text += ` · music ${found.bpm} bpm, offset ${found.beat_offset} (confidence ${found.confidence})`;
    $('tempo').textContent = text;
    $('tempo-apply').hidden = !found || (Math.abs(found.bpm - bpm) < 0.005 && Math.abs(found.beat_offset - offset) < 0.0005);
  }

  applyDetectedTempo() {
    const found = this.detectedTempo;
    if (!found) return;
    this.edit('Apply the music\'s tempo', (doc) => {
      doc.bpm = found.bpm;
      doc.beat_offset = found.beat_offset;
    });
  }

  refreshTrackBar() {
    const event = this.selectedEventObject();
    const select = $('track-select');
    const names = event ? Object.keys(D.tracksOf(event)) : [];
    select.replaceChildren(...names.map((n) => Object.assign(document.createElement('option'), { value: n, textContent: n })));
    select.value = this.selectedTrack || '';
    const track = this.selectedTrackObject();
    for (const id of ['track-select', 'track-mode', 'track-repeat', 'track-delete']) $(id).disabled = !track;
    for (const id of ['track-add', 'track-add-text', 'new-track-name']) $(id).disabled = !event;
    $('track-mode').value = String(track ? track.mode || 0 : 1);
    $('track-repeat').checked = !!(track && track.repeat);
    const point = track && this.selectedPoint !== null ? track.control_points[this.selectedPoint] : null;
    const text = track && isTextTrack(track);
    for (const id of ['point-beat', 'point-value', 'point-text', 'point-delete']) $(id).disabled = !point;
    $('point-value-label').hidden = !!text;
    $('point-text-label').hidden = !text;
    if (document.activeElement !== $('point-beat')) $('point-beat').value = point ? String(point.beat) : '';
    if (document.activeElement !== $('point-value')) $('point-value').value = point && !point.text ? String(point.value) : '';
    if (document.activeElement !== $('point-text')) $('point-text').value = point && point.text ? point.text : '';
  }

  refreshProperties() {
    const container = $('properties');
    // The form is rebuilt on every change; a field being typed in keeps its text and focus.
    const focused = container.contains(document.activeElement) ? document.activeElement : null;
    const typing = focused && focused.id ? { id: focused.id, value: focused.value, start: focused.selectionStart, end: focused.selectionEnd, dirty: focused.dataset.shown !== focused.value } : null;
    const suggestions = (key) => {
      const lists = { effect: 'effects', audio_sample: 'audio_samples', group: 'event_groups' };
      return lists[key] ? (this.doc[lists[key]] || []).map((o) => o.name) : null;
    };
    const event = this.selectedEventObject();
    const common = { schema: this.schema, messages: this.messages, suggestions };
    if (event) {
      renderProperties(container, {
        ...common,
        title: 'Event ' + (event.name || ''),
        target: event,
        path: ['events', this.selectedEvent],
        order: ['name', 'type', 'effect', 'audio_sample', 'group', 'start_beat', 'end_beat', 'beat', 'visible'],
        onChange: (key, value) => this.changeEventField(key, value),
      });
      if (event.type === D.GROUP) this.appendGroupForm(container, event, common);
    } else {
      const shown = Object.fromEntries(Object.entries(this.doc).filter(([, v]) => typeof v !== 'object' && !(typeof v === 'string' && v.length > 200)));
      renderProperties(container, {
        ...common,
        title: 'Production',
        target: shown,
        path: [],
        order: ['bpm', 'end_beat', 'beat_offset'],
        onChange: (key, value) => this.edit('Change ' + key, (doc) => (doc[key] = value)),
      });
    }
    const again = typing && document.getElementById(typing.id);
    if (again && this.focusedSelection === this.selectionKey()) {
      if (typing.dirty) again.value = typing.value;
      again.focus();
      try {
        again.setSelectionRange(typing.start, typing.end);
      } catch {
        // number inputs and selects have no text selection
      }
    }
    this.focusedSelection = this.selectionKey();
    const others = this.messages.filter((m) => !m.pointer || !/^\/events\/\d+/.test(m.pointer));
    $('messages').replaceChildren(
      ...others.map((m) => Object.assign(document.createElement('div'), { className: 'message ' + m.severity, textContent: (m.pointer ? m.pointer + ': ' : '') + m.text })),
    );
  }

  selectionKey() {
    return this.selectedEvent === null ? 'production' : 'event ' + this.selectedEvent;
  }

  // A group event shows its group's form below its own: the group's name and members.
  appendGroupForm(container, event, common) {
    const index = (this.doc.event_groups || []).findIndex((g) => g.name === event.group);
    if (index < 0) return;
    const box = document.createElement('div');
    container.append(box);
    renderProperties(box, {
      ...common,
      suggestions: () => null,
      title: 'Group ' + event.group,
      target: this.doc.event_groups[index],
      path: ['event_groups', index],
      order: ['name', 'events'],
      onChange: (key, value) =>
        this.edit('Change group', (doc) => {
          const group = doc.event_groups[index];
          if (key === 'name')
            for (const e of doc.events) if (e.type === D.GROUP && e.group === group.name) e.group = value;
          group[key] = value;
        }),
    });
  }

  // --- preview ---

  async drawPreview(beat) {
    const url = await frameUrl(beat, PREVIEW_W, PREVIEW_H);
    if (!url) return;
    const img = $('preview');
    const old = img.src;
    await new Promise((resolve) => {
      img.onload = img.onerror = resolve;
      img.src = url;
    });
    img.dataset.beat = String(beat);
    if (old.startsWith('blob:')) URL.revokeObjectURL(old);
  }

  // --- transport ---

  // The music's time at a beat and back, as the player counts: beat = seconds * bpm / 60 - beat_offset.
  secondsOf(beat) {
    return ((beat + (this.doc.beat_offset || 0)) * 60) / (this.doc.bpm || 120);
  }

  beatOf(seconds) {
    return (seconds * (this.doc.bpm || 120)) / 60 - (this.doc.beat_offset || 0);
  }

  seek(beat) {
    this.cursor = Math.max(0, beat);
    if (this.windowOpen) this.transportSync.push(this.transportBody());
    else if (this.playing) {
      if (this.clock) this.clock = { beat: this.cursor, time: performance.now() };
      else this.audioSeek(this.cursor);
    }
    this.preview.push(this.cursor);
    this.refresh(false);
  }

  // Seeks the music; where the music cannot be sought there, the page keeps time itself and
  // stays silent rather than play the music out of step with the cursor.
  audioSeek(beat) {
    const seconds = this.secondsOf(beat);
    this.audio.currentTime = seconds;
    if (Math.abs(this.audio.currentTime - seconds) > 0.25 && this.audio.readyState > 0) {
      this.audio.pause();
      this.clock = { beat, time: performance.now() };
    }
  }

  transportBody() {
    return { playing: this.playing, beat: this.cursor, loop: this.loop };
  }

  setLoop(range) {
    this.marked = range;
    this.loop = range;
    if (this.windowOpen) this.transportSync.push(this.transportBody());
    $('loop-toggle').classList.toggle('active', !!this.loop);
    this.redraw();
  }

  toggleLoop() {
    if (this.loop) {
      this.loop = null;
    } else {
      const event = this.selectedEventObject();
      this.loop = this.marked || (event ? [D.eventStart(event), D.eventEnd(event)] : null);
    }
    if (this.windowOpen) this.transportSync.push(this.transportBody());
    $('loop-toggle').classList.toggle('active', !!this.loop);
    this.redraw();
  }

  togglePlay() {
    this.playing ? this.pause() : this.play();
  }

  play() {
    this.playing = true;
    $('play').textContent = '❚❚';
    if (this.windowOpen) {
      this.transportSync.push(this.transportBody());
      this.pollTransport();
      return;
    }
    if (this.loop && (this.cursor < this.loop[0] || this.cursor >= this.loop[1])) this.cursor = this.loop[0];
    this.clock = null;
    this.audioSeek(this.cursor);
    if (!this.clock)
      this.audio.play().catch(() => {
        // No sound available (no device or autoplay refused): keep time with the page's clock.
        this.clock = { beat: this.cursor, time: performance.now() };
      });
    const tick = () => {
      if (!this.playing) return;
      let beat;
      if (this.clock) beat = this.clock.beat + ((performance.now() - this.clock.time) / 60000) * (this.doc.bpm || 120);
      else beat = this.beatOf(this.audio.currentTime);
      if (this.loop && beat >= this.loop[1]) {
        beat = this.loop[0];
        if (this.clock) this.clock = { beat, time: performance.now() };
        else this.audioSeek(beat);
      }
      this.cursor = beat;
      this.followCursor();
      this.preview.push(beat);
      this.refresh(false);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  async pause() {
    this.playing = false;
    $('play').textContent = '▶';
    if (this.windowOpen) {
      // Stop where the window is, not where the last poll saw it.
      const now = await request('GET', '/api/transport');
      if (now.status === 200 && now.data && !this.playing) this.cursor = Number(now.data.beat) || this.cursor;
      if (!this.playing) this.transportSync.push(this.transportBody());
      this.refresh(false);
    } else this.audio.pause();
    this.clock = null;
    this.preview.push(this.cursor);
  }

  async pollTransport() {
    while (this.playing && this.windowOpen) {
      const started = performance.now();
      const answer = await request('GET', '/api/transport');
      // An answer that arrives after a pause is older than the beat the pause stopped at.
      if (!this.playing) break;
      if (answer.status === 200 && answer.data) {
        if (!answer.data.window) this.windowOpen = false;
        // The native window shows the frames while it plays; the preview catches up on pause.
        this.cursor = Number(answer.data.beat) || 0;
        this.followCursor();
        this.refresh(false);
      }
      await new Promise((r) => setTimeout(r, Math.max(0, 50 - (performance.now() - started))));
    }
  }

  // Keeps the playing cursor on screen by paging the view.
  followCursor() {
    const right = xToBeat(this.view, $('timeline').clientWidth);
    if (this.cursor > right || this.cursor < this.view.beat0) this.view.beat0 = this.cursor - 1;
  }

  // --- disk changes ---

  async pollStatus() {
    const answer = await request('GET', '/api/status');
    if (answer.status !== 200 || !answer.data) return;
    const wasOpen = this.windowOpen;
    this.windowOpen = !!answer.data.window;
    if (wasOpen && !this.windowOpen && !this.audio.src) this.audio.src = withToken('/api/music');
    const changed = answer.data.changedOnDisk || [];
    if (changed.length) this.showBanner({ changed });
  }

  showBanner(data) {
    const changed = (data && data.changed) || [];
    $('banner-text').textContent = `Changed on disk: ${changed.join(', ') || 'project files'}. Your edits are not saved over them; reload to take the disk's version (your edits stay in undo).`;
    $('banner').hidden = false;
  }

  async reload() {
    const answer = await request('POST', '/api/reload');
    if (answer.status !== 200) return this.showSaveState('error', 'reload failed');
    this.history.record(this.docText);
    this.setDocument(answer.data);
    $('banner').hidden = true;
    this.validateSelection();
    this.showSaveState('saved', 'reloaded from disk');
    request('GET', '/api/check').then((r) => r.status === 200 && this.setMessages(r.data.messages || []));
    this.refresh();
    this.preview.push(this.cursor);
  }

  // --- wiring ---

  toggleHelp() {
    $('help').hidden = !$('help').hidden;
  }

  fillHelp() {
    $('help-table').replaceChildren(
      ...SHORTCUTS.map((s) => {
        const row = document.createElement('tr');
        row.append(Object.assign(document.createElement('td'), { textContent: s.keys }), Object.assign(document.createElement('td'), { textContent: s.text }));
        return row;
      }),
    );
  }

  wireControls() {
    $('tempo-apply').addEventListener('click', () => this.applyDetectedTempo());
    const on = (id, type, fn) => $(id).addEventListener(type, fn);
    on('play', 'click', () => this.togglePlay());
    on('loop-toggle', 'click', () => this.toggleLoop());
    on('snap', 'change', () => (this.snap = Number($('snap').value)));
    on('undo', 'click', () => this.undo());
    on('redo', 'click', () => this.redo());
    on('new-event', 'click', () => this.createEventAt(this.snapBeat(this.cursor)));
    on('duplicate', 'click', () => this.duplicate());
    on('delete', 'click', () => this.deleteSelection());
    on('help-button', 'click', () => this.toggleHelp());
    on('help', 'click', () => this.toggleHelp());
    on('reload', 'click', () => this.reload());
    on('banner-close', 'click', () => ($('banner').hidden = true));
    on('track-select', 'change', () => {
      this.selectedTrack = $('track-select').value;
      this.selectedPoint = null;
      this.refresh();
    });
    on('track-mode', 'change', () => this.changeTrack('Change mode', (t) => (t.mode = Number($('track-mode').value))));
    on('track-repeat', 'change', () => this.changeTrack('Toggle repeat', (t) => (t.repeat = $('track-repeat').checked)));
    on('track-add', 'click', () => this.addTrack(false));
    on('track-add-text', 'click', () => this.addTrack(true));
    on('track-delete', 'click', () => this.deleteTrack());
    on('point-beat', 'change', () => this.changePoint('beat', $('point-beat').value));
    on('point-value', 'change', () => this.changePoint('value', $('point-value').value));
    on('point-text', 'change', () => this.changePoint('text', $('point-text').value));
    on('point-delete', 'click', () => this.deleteSelection());
    on('music', 'ended', () => this.playing && this.pause());
    document.addEventListener('keydown', (e) => {
      const tag = e.target.tagName;
      const typing = tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
      if (typing && e.key !== 'Escape') return;
      if (typing) return e.target.blur();
      const shortcut = SHORTCUTS.find((s) => s.match(e));
      if (!shortcut || !shortcut.run) return;
      e.preventDefault();
      shortcut.run(this, e);
    });
  }
}

const editor = new Editor();
window.beatlineEditor = editor; // for scripted use from the browser's console and tests
editor.start();
