// The page's document, which events are selected, and the undo history. Events carry an id
// inside the page (never saved) so the selection, undo and the check's messages keep pointing
// at the same event when rows move, appear or go. No DOM here: `node --test` runs it.
import { projectText } from './jsontext.js';
import { History } from './history.js';

export class Store {
  constructor(integerKeys) {
    this.integerKeys = integerKeys;
    this.doc = { events: [] };
    this.text = projectText(this.doc, integerKeys);
    this.idByEvent = new WeakMap();
    this.nextId = 1;
    this.selection = new Set(); // ids of the selected events
    this.primary = null; // the selected event the properties panel and the curves show
    this.history = new History(500);
    this.before = null; // the snapshot an edit under way started from
    this.onCommit = () => {}; // (snapshot, label) after every recorded change, undo and redo
  }

  setIntegerKeys(keys) {
    this.integerKeys = keys;
    this.text = projectText(this.doc, keys);
  }

  // --- identity ---

  idOf(event) {
    let id = this.idByEvent.get(event);
    if (id === undefined) {
      id = this.nextId++;
      this.idByEvent.set(event, id);
    }
    return id;
  }

  ids() {
    return this.doc.events.map((e) => this.idOf(e));
  }

  indexOf(id) {
    return this.doc.events.findIndex((e) => this.idByEvent.get(e) === id);
  }

  eventById(id) {
    const index = this.indexOf(id);
    return index < 0 ? null : this.doc.events[index];
  }

  // --- the document ---

  // Takes a document from outside (the server, a reload, the other side of a conflict). Events
  // that keep their name keep their id, so a selection survives taking the disk's version.
  load(doc) {
    const byName = new Map();
    for (const e of this.doc.events || []) if (e.name && !byName.has(e.name)) byName.set(e.name, this.idOf(e));
    this.doc = normalised(doc);
    for (const e of this.doc.events) {
      const id = byName.get(e.name);
      if (id !== undefined) {
        this.idByEvent.set(e, id);
        byName.delete(e.name);
      }
    }
    this.text = projectText(this.doc, this.integerKeys);
    this.pruneSelection();
  }

  snapshot() {
    return { text: this.text, ids: this.ids() };
  }

  restore(snapshot) {
    this.doc = normalised(JSON.parse(snapshot.text));
    this.doc.events.forEach((e, i) => snapshot.ids[i] !== undefined && this.idByEvent.set(e, snapshot.ids[i]));
    this.text = snapshot.text;
    this.pruneSelection();
  }

  // An edit may run over many pointer moves (a drag); it is recorded once, at its end.
  begin() {
    if (this.before === null) this.before = this.snapshot();
  }

  // Returns whether the document changed.
  end(label) {
    const before = this.before;
    this.before = null;
    const text = projectText(this.doc, this.integerKeys);
    if (before === null || text === before.text) return false;
    this.history.record(before);
    this.text = text;
    this.pruneSelection();
    this.onCommit(this.snapshot(), label);
    return true;
  }

  edit(label, change) {
    this.begin();
    change(this.doc);
    return this.end(label);
  }

  // Records the current document as a step to come back to, before it is replaced from outside.
  remember() {
    this.history.record(this.snapshot());
  }

  undo() {
    return this.step(this.history.undo(this.snapshot()), 'Undo');
  }

  redo() {
    return this.step(this.history.redo(this.snapshot()), 'Redo');
  }

  step(snapshot, label) {
    if (!snapshot) return false;
    this.restore(snapshot);
    this.onCommit(this.snapshot(), label);
    return true;
  }

  // --- selection ---

  select(ids, primary = ids.length ? ids[ids.length - 1] : null) {
    this.selection = new Set(ids);
    this.primary = primary;
  }

  // Shift-click adds, Ctrl-click toggles; the clicked event becomes the one the panel shows.
  extend(id, toggle) {
    if (toggle && this.selection.has(id)) {
      this.selection.delete(id);
      if (this.primary === id) this.primary = [...this.selection].pop() ?? null;
      return;
    }
    this.selection.add(id);
    this.primary = id;
  }

  clearSelection() {
    this.select([]);
  }

  // The selected events in row order.
  selectedEvents() {
    return this.doc.events.filter((e) => this.selection.has(this.idOf(e)));
  }

  primaryEvent() {
    return this.primary === null ? null : this.eventById(this.primary);
  }

  pruneSelection() {
    const present = new Set(this.ids());
    for (const id of [...this.selection]) if (!present.has(id)) this.selection.delete(id);
    if (this.primary !== null && !present.has(this.primary)) this.primary = [...this.selection].pop() ?? null;
  }
}

function normalised(doc) {
  const result = doc && typeof doc === 'object' && !Array.isArray(doc) ? doc : {};
  if (!Array.isArray(result.events)) result.events = [];
  return result;
}
