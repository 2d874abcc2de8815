// The editor page: wires the store (document, selection, history), the sync (saves, versions,
// conflicts), the transport and the views together, and maps keys and buttons to edits.
import { request, frameUrl, withToken } from './api.js';
import { integerKeysFromSchema } from './jsontext.js';
import { Store } from './store.js';
import { Sync, differences, bothVersions, reasonOf } from './sync.js';
import { Transport } from './transport.js';
import { decimalNumber } from './beats.js';
import * as D from './doc.js';
import { Timeline, LABEL_W, barBeatLabel, xToBeat, beatToX, ROW_H, HEADER_H } from './timeline.js';
import { CurveEditor } from './curves.js';
import { isTextTrack } from './evaluate.js';
import { PropertiesPanel } from './panels.js';
import { SHORTCUTS } from './shortcuts.js';
import { programProblems } from './compile.js';

const $ = (id) => document.getElementById(id);
const el = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
};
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

class Editor {
  constructor() {
    this.store = new Store();
    this.schema = null;
    this.messages = []; // the check's messages; those about an event carry its id, not its row
    this.programs = []; // the compile results of the programs, from the status
    this.view = { beat0: -1, ppb: 8, scrollY: 0 };
    this.snap = 4;
    this.selectedTrack = null;
    this.selectedPoint = null;
    this.saves = 0;
    this.checksAsked = 0; // requests for the check's messages; only the newest answer is taken
    this.detectedTempo = null; // {bpm, beat_offset, first_beat_seconds, confidence} found in the music
    this.conflict = null;
    this.sync = new Sync(request, {
      saved: (snapshot, answer) => this.saved(snapshot, answer),
      conflict: (snapshot, answer) => this.showConflict(answer),
      failed: (snapshot, reason) => this.showSaveState('error', 'not saved: ' + reason),
    });
    this.store.onCommit = (snapshot) => {
      this.sync.push(snapshot);
      this.showSaveState('saving', 'saving…');
      this.refresh();
      this.preview.push(this.cursor);
    };
    this.transport = new Transport({
      audio: $('music'),
      request,
      tempo: () => ({ bpm: this.store.doc.bpm, offset: this.store.doc.beat_offset }),
      moved: () => this.cursorMoved(),
      changed: () => this.transportChanged(),
    });
    const actions = {
      seek: (beat) => this.seek(beat),
      setLoop: (range) => this.transport.setLoop(range),
      select: (id, how) => this.select(id, how),
      selectMany: (ids, add) => this.selectMany(ids, add),
      clearSelection: () => this.selectMany([], false),
      beginEdit: () => this.store.begin(),
      changedLive: () => this.changedLive(),
      endEdit: (label) => this.endEdit(label),
      createEventAt: (beat) => this.createEventAt(beat),
      moveRow: (from, to) => this.store.edit('Move lane', (doc) => D.moveRow(doc, from, to)),
      snapBeat: (beat) => this.snapBeat(beat),
      snapDelta: (delta, off) => this.snapDelta(delta, off),
      zoomAround: (beat, factor) => this.zoomAround(beat, factor),
      scrollBeats: (delta) => this.scrollBeats(delta),
      scrollRows: (dy) => this.scrollRows(dy),
    };
    this.timeline = new Timeline($('timeline'), {
      store: this.store,
      view: this.view,
      transport: this.transport,
      problems: () => this.problemsById(),
      snapStep: () => (this.snap > 0 ? 1 / this.snap : 1),
      secondsOf: (beat) => this.transport.secondsOf(beat),
      beatOf: (seconds) => this.transport.beatOf(seconds),
      actions,
    });
    this.curves = new CurveEditor($('curves'), {
      view: this.view,
      cursor: () => this.cursor,
      selection: () => ({ event: this.store.primaryEvent(), track: this.selectedTrack, point: this.selectedPoint }),
      uniformRange: (event, name) => D.uniformRange(this.store.doc, event, name),
      actions: {
        ...actions,
        wheel: (e) => this.timeline.onWheel(e),
        selectPoint: (index) => this.selectPoint(index),
        addControlPoint: (beat, value) => this.addControlPoint(beat, value),
      },
    });
    this.properties = new PropertiesPanel($('properties'), $('messages'), {
      store: this.store,
      schema: () => this.schema,
      programs: () => this.programs,
      messages: () => this.currentMessages(),
      edit: (label, change) => this.edit(label, change),
      changeEventField: (id, key, value) => this.changeEventField(id, key, value),
      notice: (text, severity) => this.showNotice(text, severity),
      selectionChanged: () => this.refresh(),
    });
    this.preview = new Latest((beat) => this.drawPreview(beat));
  }

  get cursor() {
    return this.transport.cursor;
  }

  get doc() {
    return this.store.doc;
  }

  async start() {
    const [project, schema, status] = await Promise.all([
      request('GET', '/api/project'),
      request('GET', '/api/schema'),
      request('GET', '/api/status'),
    ]);
    this.wireControls();
    this.fillHelp();
    if (schema.status === 200) {
      this.schema = schema.data;
      this.store.setIntegerKeys(integerKeysFromSchema(this.schema));
    }
    if (project.status === 200) {
      this.store.load(project.data);
      this.sync.loaded(this.store.text, project.etag);
    } else {
      this.showSaveState('error', 'cannot load the project: ' + reasonOf(project));
      this.showBanner('project.json cannot be read: ' + reasonOf(project), { reload: true });
    }
    this.takeStatus(status.data);
    this.fit();
    const checked = this.runCheck(this.store.snapshot(), project.etag);
    const analysed = request('GET', '/api/analysis').then((r) => {
      if (r.status !== 200) return;
      this.timeline.setAnalysis(r.data);
      this.detectedTempo = r.data.detectedTempo || null;
      this.refreshTempo();
    });
    Promise.all([checked, analysed]).then(() => (document.body.dataset.loaded = 'true'));
    if (!this.transport.windowOpen) $('music').src = withToken('/api/music');
    setInterval(() => this.pollStatus(), 1000);
    this.refresh();
    this.preview.push(this.cursor);
    document.body.dataset.ready = 'true';
  }

  // --- edits, saves and conflicts ---

  changedLive() {
    this.refresh(false);
  }

  endEdit(label) {
    if (!this.store.end(label)) this.refresh();
  }

  edit(label, change) {
    if (!this.store.edit(label, change)) this.refresh();
  }

  undo() {
    this.store.undo();
  }

  redo() {
    this.store.redo();
  }

  saved(snapshot, answer) {
    this.saves += 1;
    document.body.dataset.saves = String(this.saves);
    this.showSaveState('saved', 'saved');
    this.preview.push(this.cursor);
    // The save is answered before it is checked: the check of that version follows.
    this.runCheck(snapshot, answer.etag || (answer.data && answer.data.etag));
  }

  showSaveState(state, text) {
    const node = $('save-state');
    node.textContent = text;
    node.title = text;
    node.className = 'readout ' + state;
    document.body.dataset.saveState = state;
  }

  // A save the disk overtook: what differs, and the three ways out. Nothing more is saved until
  // one is chosen, so neither side's edit is lost without a choice.
  showConflict(answer) {
    const data = answer.data || {};
    const theirs = data.project && typeof data.project === 'object' ? data.project : null;
    this.conflict = { etag: data.etag || answer.etag || null, theirs };
    const broken = data.disk_error || data.error || 'broken';
    this.showSaveState('conflict', theirs ? 'not saved: project.json changed on disk' : 'not saved: project.json on disk cannot be read: ' + broken);
    const box = $('conflict');
    const list = el('ul');
    if (theirs) {
      const { events, keys } = differences(this.store.doc, theirs);
      for (const d of events) list.append(el('li', { textContent: `"${d.name}": ${d.change}` }));
      const shown = (v) => (typeof v === 'object' || v === undefined ? null : JSON.stringify(v));
      for (const k of keys) {
        const [here, there] = [shown(this.store.doc[k]), shown(theirs[k])];
        list.append(el('li', { textContent: here !== null && there !== null ? `${k}: here ${here}, on disk ${there}` : `${k} differs` }));
      }
      if (!events.length && !keys.length) list.append(el('li', { textContent: 'the same content, written differently' }));
      $('conflict-text').textContent = 'project.json changed on disk since this page loaded it. These differ (this page against the disk):';
    } else {
      $('conflict-text').textContent =
        `project.json on disk cannot be read: ${broken}. ` +
        'Overwrite it with this page\'s version? The broken file is replaced.';
    }
    $('conflict-list').replaceChildren(list);
    $('conflict-theirs').hidden = !theirs;
    $('conflict-both').hidden = !theirs;
    $('conflict-mine').textContent = theirs ? 'Keep mine (write over the disk)' : 'Overwrite the broken file';
    box.hidden = false;
    document.body.dataset.conflict = theirs ? 'changed' : 'broken';
  }

  closeConflict() {
    this.conflict = null;
    $('conflict').hidden = true;
    delete document.body.dataset.conflict;
  }

  keepMine() {
    this.closeConflict();
    this.sync.push(this.store.snapshot(), true);
    this.sync.resume('*');
  }

  takeTheirs() {
    const { theirs, etag } = this.conflict;
    this.closeConflict();
    this.store.remember(); // the page's version stays one undo away
    this.store.load(theirs);
    this.sync.wanted = null;
    this.sync.loaded(this.store.text, etag);
    this.sync.resume(etag);
    this.showSaveState('saved', 'took the disk\'s version (undo brings yours back)');
    this.afterReplace();
  }

  keepBoth() {
    const { theirs, etag } = this.conflict;
    this.closeConflict();
    this.store.remember();
    this.store.load(bothVersions(this.store.doc, theirs));
    this.sync.loaded(null, etag);
    this.sync.push(this.store.snapshot());
    this.sync.resume(etag);
    this.afterReplace();
  }

  afterReplace() {
    this.runCheck(this.store.snapshot(), this.sync.etag);
    this.refresh();
    this.preview.push(this.cursor);
  }

  async reload() {
    const answer = await request('POST', '/api/reload');
    if (answer.status !== 200) {
      const reason = reasonOf(answer);
      // A broken file on disk: the page's version can go over it.
      this.showConflict({ data: { error: reason, disk_error: reason, project: null } });
      return this.showSaveState('error', 'reload failed: ' + reason);
    }
    let etag = answer.etag;
    if (!etag) etag = (await request('GET', '/api/project')).etag;
    this.store.remember();
    this.store.load(answer.data);
    this.sync.loaded(this.store.text, etag);
    $('banner').hidden = true;
    this.showSaveState('saved', 'reloaded from disk');
    this.afterReplace();
  }

  // --- messages: the check's and the compiler's ---

  // The check's messages; with a saved version, those of its check once it has run. An answer
  // that a later request overtook is dropped, so older messages never replace newer ones.
  async runCheck(snapshot = this.store.snapshot(), version = null) {
    const asked = ++this.checksAsked;
    const answer = await request('GET', version ? '/api/check?etag=' + encodeURIComponent(version) : '/api/check');
    if (answer.status === 200 && asked === this.checksAsked) this.setMessages(answer.data.messages || [], snapshot.ids);
  }

  // Messages name events by row in the document they were made for; they keep the event's id.
  setMessages(messages, ids) {
    this.messages = (Array.isArray(messages) ? messages : []).map((m) => {
      const match = /^\/events\/(\d+)(.*)$/.exec(m.pointer || '');
      return match && ids[Number(match[1])] !== undefined ? { ...m, eventId: ids[Number(match[1])], rest: match[2] } : m;
    });
    this.refresh();
  }

  // The messages with pointers into today's rows; those of deleted events are gone.
  currentMessages() {
    const list = [];
    for (const m of this.messages) {
      if (m.eventId === undefined) list.push({ ...m, pointer: m.pointer || '' });
      else {
        const index = this.store.indexOf(m.eventId);
        if (index >= 0) list.push({ ...m, pointer: `/events/${index}${m.rest}` });
      }
    }
    return list;
  }

  problemsById() {
    const worst = new Map();
    const note = (id, severity) => worst.get(id) !== 'error' && worst.set(id, severity);
    for (const m of this.messages) if (m.eventId !== undefined) note(m.eventId, m.severity);
    const failing = programProblems(this.store.doc, this.programs);
    for (const e of this.store.doc.events) if (e.type === 1 && failing.has(e.effect)) note(this.store.idOf(e), 'error');
    return worst;
  }

  // --- selection ---

  selectedEventObject() {
    return this.store.primaryEvent();
  }

  select(id, how) {
    const store = this.store;
    const before = store.primary;
    if (how === 'add') store.extend(id, false);
    else if (how === 'toggle') store.extend(id, true);
    else if (how === 'primary') store.primary = id;
    else store.select([id]);
    if (store.primary !== before) this.primaryChanged();
    this.refresh();
  }

  selectMany(ids, add) {
    const before = this.store.primary;
    if (add) for (const id of ids) this.store.extend(id, false);
    else this.store.select(ids);
    if (this.store.primary !== before) this.primaryChanged();
    this.refresh();
  }

  primaryChanged() {
    this.selectedPoint = null;
    const event = this.store.primaryEvent();
    const tracks = event ? Object.keys(D.tracksOf(event)) : [];
    if (!tracks.includes(this.selectedTrack)) this.selectedTrack = tracks[0] || null;
    if (event) this.properties.close();
  }

  selectEvents(events) {
    this.selectMany(events.map((e) => this.store.idOf(e)), false);
  }

  selectPoint(index) {
    this.selectedPoint = index;
    this.refreshTrackBar();
    this.curves.invalidate();
  }

  validateSelection() {
    const event = this.store.primaryEvent();
    if (!event) {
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
    this.store.clearSelection();
    this.properties.close();
    this.selectedPoint = null;
    this.refresh();
  }

  // --- event operations: each acts on every selected event ---

  createEventAt(beat) {
    let event = null;
    this.edit('New event', (doc) => (event = D.newEvent(doc, beat, 4)));
    this.selectEvents([event]);
    this.scrollToEvent(event);
  }

  createSampleEvent() {
    let event = null;
    this.edit('New sample event', (doc) => (event = D.newSampleEvent(doc, this.snapBeat(this.cursor))));
    this.selectEvents([event]);
    this.scrollToEvent(event);
  }

  // A group of the selected events, replayed by a new group event.
  createGroupEvent() {
    const members = this.store.selectedEvents().filter((e) => e.type !== D.GROUP);
    if (!members.length) return this.showSaveState('error', 'select the events the group replays first');
    let event = null;
    this.edit('New group', (doc) => (event = D.newGroupEvent(doc, members)));
    this.selectEvents([event]);
    this.scrollToEvent(event);
  }

  duplicate() {
    const events = this.store.selectedEvents();
    if (!events.length) return;
    let copies = [];
    this.edit('Duplicate events', (doc) => (copies = D.duplicateEvents(doc, events)));
    this.selectEvents(copies);
  }

  deleteSelection() {
    const event = this.store.primaryEvent();
    if (!event) return;
    if (this.selectedTrack && this.selectedPoint !== null && this.store.selection.size === 1) {
      const track = D.tracksOf(event)[this.selectedTrack];
      this.edit('Delete control point', () => track.control_points.splice(this.selectedPoint, 1));
      this.selectedPoint = null;
      return this.refresh();
    }
    const events = this.store.selectedEvents();
    this.edit('Delete events', (doc) => D.deleteEvents(doc, events));
  }

  // Arrow keys: the selected events by the snap step, Shift: a bar.
  nudge(direction, bar) {
    const events = this.store.selectedEvents();
    if (!events.length) return false;
    const step = bar ? 4 : this.snapStep();
    this.edit('Nudge events', () => D.moveEvents(events, direction * step, D.rangesOf(events)));
    return true;
  }

  shiftLanes(direction) {
    const events = this.store.selectedEvents();
    this.edit('Move lanes', (doc) => D.shiftRows(doc, events, direction));
    if (events.length) this.scrollToEvent(events[0]);
  }

  copy(clipboard) {
    const events = this.store.selectedEvents();
    if (!events.length) return false;
    clipboard.setData('text/plain', D.copyText(this.store.doc, events));
    this.showSaveState(document.body.dataset.saveState || 'saved', `copied ${events.length} event${events.length > 1 ? 's' : ''}`);
    return true;
  }

  paste(text) {
    let result = null;
    const at = this.snapBeat(this.cursor);
    this.edit('Paste events', (doc) => {
      result = D.pasteText(doc, text, at);
    });
    if (result.error) return this.showNotice(result.error, 'error');
    this.selectEvents(result.events);
    this.scrollToEvent(result.events[0]);
    if (result.problems.length) this.showNotice('Pasted, but ' + result.problems.join('; '), 'warning');
  }

  showNotice(text, severity) {
    $('notice').textContent = text;
    $('notice').className = 'message ' + severity;
    $('notice').hidden = false;
    clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => ($('notice').hidden = true), 8000);
  }

  changeEventField(id, key, value) {
    const event = this.store.eventById(id);
    if (!event) return null;
    const problem = D.rangeProblem(event, key, value);
    if (problem) return problem;
    this.edit('Change ' + key, (doc) => {
      if (key === 'name') return D.renameEvent(doc, doc.events.indexOf(event), value);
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
    return null;
  }

  // --- markers ---

  toggleMarker() {
    this.edit('Marker', (doc) => D.toggleMarker(doc, this.snapBeat(this.cursor)));
  }

  jumpToMarker(direction) {
    const marker = D.markerBeside(this.store.doc, this.cursor, direction);
    if (marker) this.seek(marker.beat);
  }

  // --- tracks and control points ---

  selectedTrackObject() {
    const event = this.store.primaryEvent();
    return event && this.selectedTrack ? D.tracksOf(event)[this.selectedTrack] || null : null;
  }

  addTrack(text) {
    const event = this.store.primaryEvent();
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
    const event = this.store.primaryEvent();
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
      const n = decimalNumber(raw);
      if (n === null) return this.refreshTrackBar();
      if (key === 'beat') {
        let index = this.selectedPoint;
        this.edit('Move control point', () => (index = D.movePoint(track, this.selectedPoint, Math.max(0, n))));
        return this.selectPoint(index);
      }
      return this.edit('Change value', () => (track.control_points[this.selectedPoint].value = n));
    }
    // A text track's point keeps a text: clearing it leaves an empty text, never a number.
    this.edit('Change text', () => {
      const p = track.control_points[this.selectedPoint];
      delete p.value;
      p.text = raw;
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
    const end = Math.max(8, Number(this.store.doc.end_beat) || 0, ...this.store.doc.events.map(D.eventEnd));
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

  scrollToEvent(event) {
    const index = this.store.doc.events.indexOf(event);
    if (index < 0) return;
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
    this.showPosition();
    $('undo').disabled = !this.store.history.past.length;
    $('redo').disabled = !this.store.history.future.length;
    this.refreshTempo();
    if (!panels) return;
    this.validateSelection();
    this.refreshTrackBar();
    this.properties.refresh();
  }

  // The project's tempo beside the one `beatline tempo` finds in the music, with a button
  // that writes the music's into bpm and beat_offset when they differ.
  refreshTempo() {
    const found = this.detectedTempo;
    const bpm = Number(this.store.doc.bpm) || 0;
    const offset = Number(this.store.doc.beat_offset) || 0;
    let text = `${bpm} bpm`;
    if (found) text += ` · music ${found.bpm} bpm, offset ${found.beat_offset} (confidence ${found.confidence})`;
    $('tempo').textContent = text;
    $('tempo-apply').hidden = !found || (Math.abs(found.bpm - bpm) < 0.005 && Math.abs(found.beat_offset - offset) < 0.0005);
  }

  applyDetectedTempo() {
    const found = this.detectedTempo;
    if (!found) return;
    this.store.edit('Apply the music\'s tempo', (doc) => {
      doc.bpm = found.bpm;
      doc.beat_offset = found.beat_offset;
    });
  }

  showPosition() {
    $('position').textContent = `${barBeatLabel(this.cursor)}  (${this.cursor.toFixed(2)})`;
  }

  refreshTrackBar() {
    const event = this.store.primaryEvent();
    const select = $('track-select');
    const names = event ? Object.keys(D.tracksOf(event)) : [];
    select.replaceChildren(...names.map((n) => el('option', { value: n, textContent: n })));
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
    if (document.activeElement !== $('point-value')) $('point-value').value = point && point.value !== undefined ? String(point.value) : '';
    if (document.activeElement !== $('point-text')) $('point-text').value = point && typeof point.text === 'string' ? point.text : '';
  }

  // --- preview ---

  async drawPreview(beat) {
    const frame = await frameUrl(beat, PREVIEW_W, PREVIEW_H);
    $('preview-error').hidden = !frame.error;
    $('preview-error').textContent = frame.error ? 'no preview: ' + frame.error : '';
    if (!frame.url) return;
    const img = $('preview');
    const old = img.src;
    await new Promise((resolve) => {
      img.onload = img.onerror = resolve;
      img.src = frame.url;
    });
    img.dataset.beat = String(beat);
    if (old.startsWith('blob:')) URL.revokeObjectURL(old);
  }

  // --- transport ---

  seek(beat) {
    this.transport.seek(beat);
    this.preview.push(this.cursor);
  }

  play() {
    this.transport.play();
  }

  pause() {
    return this.transport.pause();
  }

  togglePlay() {
    this.transport.toggle();
  }

  setLoop(range) {
    this.transport.setLoop(range);
  }

  toggleLoop() {
    const event = this.store.primaryEvent();
    this.transport.toggleLoop(event ? [D.eventStart(event), D.eventEnd(event)] : null);
  }

  cursorMoved() {
    if (this.transport.playing) {
      this.followCursor();
      // The native window shows the frames while it plays; the preview catches up on pause.
      if (!this.transport.windowOpen) this.preview.push(this.cursor);
    }
    this.redraw();
    this.showPosition();
  }

  transportChanged() {
    $('play').textContent = this.transport.playing ? '❚❚' : '▶';
    $('loop-toggle').classList.toggle('active', !!this.transport.loop);
    document.body.dataset.looping = String(!!this.transport.loop);
    if (!this.transport.playing) this.preview.push(this.cursor);
    this.redraw();
  }

  // Keeps the playing cursor on screen by paging the view.
  followCursor() {
    const right = xToBeat(this.view, $('timeline').clientWidth);
    if (this.cursor > right || this.cursor < this.view.beat0) this.view.beat0 = this.cursor - 1;
  }

  // --- what the server reports: the window, side files, compile results ---

  async pollStatus() {
    const answer = await request('GET', '/api/status');
    if (answer.status === 200 && answer.data) this.takeStatus(answer.data);
  }

  async openWindow() {
    if (this.transport.playing) await this.pause();
    const answer = await request('POST', '/api/window');
    if (answer.status !== 200) return this.showNotice('the window did not open: ' + reasonOf(answer), 'error');
    this.pollStatus();
  }

  takeStatus(data) {
    if (!data) return;
    const wasOpen = this.transport.windowOpen;
    this.transport.windowOpen = !!data.window;
    // Offered once a window was seen and closed: an editor run with --no-window or without a
    // display has none to open.
    this.windowSeen = this.windowSeen || !!data.window;
    $('open-window').hidden = !!data.window || !this.windowSeen;
    if (!wasOpen && data.window) {
      // The window plays the music from now on; the page stops its own.
      $('music').pause();
      this.transport.sendWindow();
    }
    if (wasOpen && !data.window && !$('music').getAttribute('src')) $('music').src = withToken('/api/music');
    const programs = Array.isArray(data.programs) ? data.programs : [];
    if (JSON.stringify(programs) !== JSON.stringify(this.programs)) {
      this.programs = programs;
      document.body.dataset.compileErrors = String(programs.filter((p) => !p.ok).length);
      this.refresh();
    }
    // A side file changed on disk is already in the preview; only project.json asks for a choice.
    const changed = data.changedOnDisk || [];
    // Dismissed, the banner stays away until the file changes again.
    if (changed.includes('project.json') && !this.conflict && data.diskEtag !== this.dismissedDiskVersion) {
      this.diskVersion = data.diskEtag;
      this.showBanner(
        data.disk_error
          ? `project.json on disk cannot be read (${data.disk_error}). Keep editing: the next save offers to replace it with this page's version.`
          : 'project.json changed on disk. Reload to take the disk\'s version (your edits stay in undo), or keep editing: the next save offers the choice.',
        { reload: !data.disk_error },
      );
    }
  }

  showBanner(text, { reload }) {
    $('banner-text').textContent = text;
    $('reload').hidden = !reload;
    $('banner').hidden = false;
  }

  // --- wiring ---

  toggleHelp() {
    $('help').hidden = !$('help').hidden;
  }

  fillHelp() {
    $('help-table').replaceChildren(...SHORTCUTS.map((s) => el('tr', {}, el('td', { textContent: s.keys }), el('td', { textContent: s.text }))));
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
    on('new-sample', 'click', () => this.createSampleEvent());
    on('new-group', 'click', () => this.createGroupEvent());
    on('duplicate', 'click', () => this.duplicate());
    on('delete', 'click', () => this.deleteSelection());
    on('help-button', 'click', () => this.toggleHelp());
    on('open-window', 'click', () => this.openWindow());
    on('help', 'click', () => this.toggleHelp());
    on('reload', 'click', () => this.reload());
    on('banner-close', 'click', () => {
      $('banner').hidden = true;
      this.dismissedDiskVersion = this.diskVersion;
    });
    on('conflict-mine', 'click', () => this.keepMine());
    on('conflict-theirs', 'click', () => this.takeTheirs());
    on('conflict-both', 'click', () => this.keepBoth());
    on('conflict-later', 'click', () => ($('conflict').hidden = true));
    on('save-state', 'click', () => this.conflict && ($('conflict').hidden = false));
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
    on('music', 'ended', () => this.transport.playing && this.pause());
    const typing = (e) => ['INPUT', 'TEXTAREA', 'SELECT'].includes(e.target.tagName);
    document.addEventListener('keydown', (e) => {
      if (typing(e)) {
        if (e.key === 'Escape') e.target.blur();
        return;
      }
      const shortcut = SHORTCUTS.find((s) => s.match(e));
      if (!shortcut || !shortcut.run) return;
      e.preventDefault();
      shortcut.run(this, e);
    });
    // The system clipboard, as JSON text: Ctrl+C, Ctrl+X and Ctrl+V outside the form fields.
    document.addEventListener('copy', (e) => !typing(e) && this.copy(e.clipboardData) && e.preventDefault());
    document.addEventListener('cut', (e) => {
      if (typing(e) || !this.copy(e.clipboardData)) return;
      e.preventDefault();
      this.deleteSelection();
    });
    document.addEventListener('paste', (e) => {
      if (typing(e)) return;
      e.preventDefault();
      this.paste(e.clipboardData.getData('text/plain'));
    });
    // Closing the tab with edits the disk does not have yet asks first.
    window.addEventListener('beforeunload', (e) => {
      if (!this.sync.unsaved(this.store.text) && !this.conflict) return;
      e.preventDefault();
      e.returnValue = '';
    });
  }
}

const editor = new Editor();
window.beatlineEditor = editor; // for scripted use from the browser's console and tests
editor.start();
