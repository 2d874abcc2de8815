// Saving: every change goes to the server as the whole document, against the version it was
// made from. A save the disk has overtaken comes back as a conflict; the page then offers to
// keep its version, take the disk's, or keep both.
import { eventStart, eventEnd, uniqueName } from './doc.js';

// Which events differ between the page's document and the disk's, by name: changed, only in
// the page, only on disk; and which other top-level keys differ.
export function differences(mine, theirs) {
  const mineByName = byName(mine.events);
  const theirsByName = byName(theirs.events);
  const events = [];
  for (const [name, e] of mineByName) {
    const other = theirsByName.get(name);
    if (!other) events.push({ name, change: 'only in this page' });
    else if (JSON.stringify(e) !== JSON.stringify(other)) events.push({ name, change: describe(e, other) });
  }
  for (const name of theirsByName.keys()) if (!mineByName.has(name)) events.push({ name, change: 'only on disk' });
  const order = (doc) => (doc.events || []).map((e) => e.name).join('\n');
  const keys = [...new Set([...Object.keys(mine), ...Object.keys(theirs)])].filter(
    (k) => k !== 'events' && JSON.stringify(mine[k]) !== JSON.stringify(theirs[k]),
  );
  if (!events.length && order(mine) !== order(theirs)) keys.unshift('events (their order)');
  return { events, keys };
}

function byName(events) {
  const map = new Map();
  for (const e of events || []) if (e && !map.has(e.name)) map.set(e.name, e);
  return map;
}

function describe(mine, theirs) {
  if (eventStart(mine) !== eventStart(theirs) || eventEnd(mine) !== eventEnd(theirs))
    return `here ${eventStart(mine)}–${eventEnd(mine)}, on disk ${eventStart(theirs)}–${eventEnd(theirs)}`;
  const keys = [...new Set([...Object.keys(mine), ...Object.keys(theirs)])].filter(
    (k) => JSON.stringify(mine[k]) !== JSON.stringify(theirs[k]),
  );
  return 'differs in ' + keys.join(', ');
}

// Both versions: the disk's document with this page's changed and new events added as copies
// under new names, so neither side's work is lost.
export function bothVersions(mine, theirs) {
  const result = structuredClone(theirs);
  if (!Array.isArray(result.events)) result.events = [];
  const theirsByName = byName(theirs.events);
  for (const e of mine.events || []) {
    const other = theirsByName.get(e.name);
    if (other && JSON.stringify(other) === JSON.stringify(e)) continue;
    const copy = structuredClone(e);
    copy.name = uniqueName(result, (e.name || 'event') + '-mine');
    result.events.push(copy);
  }
  return result;
}

// Sends snapshots one at a time, the newest only. `request(method, path, body, headers)`
// answers {status, data, etag}. The callbacks: saved(snapshot, answer), conflict(snapshot,
// answer) for a 412, failed(snapshot, reason) for anything else.
export class Sync {
  constructor(request, callbacks) {
    this.request = request;
    this.callbacks = callbacks;
    this.etag = null;
    this.wanted = null;
    this.running = false;
    this.held = false; // a conflict waits for the user's choice: nothing is sent until then
    this.savedText = null;
  }

  loaded(text, etag) {
    this.savedText = text;
    this.etag = etag;
  }

  unsaved(currentText) {
    return this.savedText !== currentText;
  }

  push(snapshot, force = false) {
    this.wanted = { snapshot, force };
    if (!this.running && !this.held) this.run();
  }

  // After a conflict: `etag` is the version chosen to write over ('*' writes over anything).
  resume(etag) {
    this.held = false;
    if (etag) this.etag = etag;
    if (this.wanted && !this.running) this.run();
  }

  async run() {
    this.running = true;
    while (this.wanted && !this.held) {
      const { snapshot, force } = this.wanted;
      this.wanted = null;
      const answer = await this.request('PUT', '/api/project', snapshot.text, { 'If-Match': force ? '*' : this.etag || '*' });
      if (answer.status === 200) {
        if (answer.etag) this.etag = answer.etag;
        this.savedText = snapshot.text;
        this.callbacks.saved(snapshot, answer);
      } else if (answer.status === 412) {
        this.held = true;
        if (!this.wanted) this.wanted = { snapshot, force: false };
        this.callbacks.conflict(snapshot, answer);
      } else {
        this.callbacks.failed(snapshot, reasonOf(answer));
      }
    }
    this.running = false;
  }
}

// The server's own reason for a failure, else what can be said about it.
export function reasonOf(answer) {
  if (answer.data && typeof answer.data.error === 'string' && answer.data.error) return answer.data.error;
  if (answer.status === 0) return 'the editor cannot be reached (has `beatline edit` stopped?)';
  return `the editor answered ${answer.status}`;
}
