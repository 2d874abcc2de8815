// The page's document store: ids that follow events through undo, deletes and reloads, and the
// edits that act on every selected event.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Store } from '../../../../tools/editor/web/store.js';
import * as D from '../../../../tools/editor/web/doc.js';

const event = (name, start, end, more = {}) => ({ control_points: {}, effect: 'fx', end_beat: end, name, start_beat: start, type: 1, visible: 'true', ...more });

function storeWith(events, extra = {}) {
  const store = new Store();
  store.load({ bpm: 120.0, effects: [{ name: 'fx' }], events, ...extra });
  return store;
}

test('the selection follows the event, not the row, through undo, delete and reload', () => {
  const store = storeWith([event('title', 0, 4), event('chime', 4, 8), event('outro', 8, 12)]);
  const outro = store.idOf(store.doc.events[2]);
  store.edit('Duplicate', (doc) => D.duplicateEvents(doc, [doc.events[0]]));
  store.select([store.idOf(store.doc.events[3])]); // "outro", now on row 3
  assert.equal(store.primaryEvent().name, 'outro');
  store.undo(); // the copy on row 1 goes: "outro" moves back to row 2
  assert.equal(store.primaryEvent().name, 'outro');
  assert.equal(store.primary, outro);
  store.redo();
  assert.equal(store.primaryEvent().name, 'outro');
  store.edit('Delete', (doc) => D.deleteEvents(doc, [doc.events[0]]));
  assert.equal(store.primaryEvent().name, 'outro');
  store.load(JSON.parse(store.text)); // the disk's version: names keep their ids
  assert.equal(store.primary, outro);
  store.edit('Delete', (doc) => D.deleteEvents(doc, [store.primaryEvent()]));
  assert.equal(store.primary, null);
  assert.equal(store.selection.size, 0);
});

test('shift-click adds, ctrl-click toggles, and the panel shows the last one picked', () => {
  const store = storeWith([event('a', 0, 1), event('b', 1, 2), event('c', 2, 3)]);
  const [a, b, c] = store.ids();
  store.select([a]);
  store.extend(c, false);
  assert.deepEqual([...store.selection], [a, c]);
  assert.equal(store.primary, c);
  store.extend(c, true);
  assert.deepEqual([...store.selection], [a]);
  assert.equal(store.primary, a);
  store.extend(b, true);
  assert.deepEqual(store.selectedEvents().map((e) => e.name), ['a', 'b']);
});

test('edits are recorded once, with the text the page saves', () => {
  const store = storeWith([event('a', 0, 1)]);
  const saved = [];
  store.onCommit = (snapshot) => saved.push(snapshot.text);
  store.begin();
  D.moveEvents(store.doc.events, 0.25, D.rangesOf(store.doc.events));
  D.moveEvents(store.doc.events, 0.5, D.rangesOf(store.doc.events));
  store.end('Move');
  assert.equal(saved.length, 1);
  assert.match(saved[0], /"start_beat":0\.75,/);
  assert.equal(store.edit('Nothing', () => {}), false);
  assert.equal(saved.length, 1);
});
