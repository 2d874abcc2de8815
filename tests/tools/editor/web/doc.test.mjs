// Edits of many events at once, lane order, the clipboard, markers and the form's checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as D from '../../../../tools/editor/web/doc.js';
import { decimalNumber } from '../../../../tools/editor/web/beats.js';

const event = (name, start, end, more = {}) => ({ effect: 'fx', end_beat: end, name, start_beat: start, type: 1, ...more });

test('a selection moves together and keeps its spacing at beat 0', () => {
  const events = [event('a', 2, 4), event('b', 3, 5), { beat: 6, name: 's', type: D.SAMPLE }];
  const from = D.rangesOf(events);
  assert.equal(D.moveEvents(events, 0.25, from), 0.25);
  assert.deepEqual(events.map(D.eventStart), [2.25, 3.25, 6.25]);
  assert.equal(D.moveEvents(events, -10, from), -2); // stops where the earliest reaches 0
  assert.deepEqual(events.map(D.eventStart), [0, 1, 4]);
  D.resizeEvents(events, 'end', -5, from);
  assert.deepEqual(events.map(D.eventEnd), [2, 3, 5]); // never shorter than nothing; a sample has no end
});

test('lanes move as a block and stop at the edges', () => {
  const doc = { events: ['a', 'b', 'c', 'd'].map((n, i) => event(n, i, i + 1)) };
  const names = () => doc.events.map((e) => e.name).join('');
  assert.equal(D.shiftRows(doc, [doc.events[1], doc.events[2]], -1), true);
  assert.equal(names(), 'bcad');
  assert.equal(D.shiftRows(doc, [doc.events[0]], -1), false);
  assert.equal(D.shiftRows(doc, [doc.events[0], doc.events[1]], 1), true);
  assert.equal(names(), 'abcd');
  D.moveRow(doc, 0, 3);
  assert.equal(names(), 'bcda');
});

test('paste: at the cursor, unique names, and a message for each reference the target lacks', () => {
  const source = { event_groups: [{ events: ['a'], name: 'g' }], events: [event('a', 8, 10), event('gx', 9, 12, { group: 'g', type: D.GROUP })] };
  const text = D.copyText(source, source.events);
  const target = { effects: [{ name: 'fx' }], events: [event('a', 0, 1)] };
  const { events, problems } = D.pasteText(target, text, 20);
  assert.deepEqual(events.map((e) => [e.name, D.eventStart(e), D.eventEnd(e)]), [['a-2', 20, 22], ['gx', 21, 24]]);
  assert.equal(target.events.length, 3);
  assert.deepEqual(problems, ['"gx": group "g" is not in this project']);
  assert.ok(D.pasteText(target, 'hello', 0).error);
  assert.ok(D.pasteText(target, '{"events": []}', 0).error);
});

test('deleting events takes their names out of groups unless another event keeps the name', () => {
  const doc = { event_groups: [{ events: ['a', 'b'], name: 'g' }], events: [event('a', 0, 1), event('b', 0, 1), event('b', 2, 3)] };
  D.deleteEvents(doc, [doc.events[0], doc.events[1]]);
  assert.deepEqual(doc.event_groups[0].events, ['b']);
});

test('markers toggle at a beat and the cursor jumps between them', () => {
  const doc = { events: [] };
  D.toggleMarker(doc, 8);
  D.toggleMarker(doc, 2);
  assert.deepEqual(doc.editor.markers.map((m) => m.beat), [2, 8]);
  assert.equal(D.markerBeside(doc, 2, 1).beat, 8);
  assert.equal(D.markerBeside(doc, 8, -1).beat, 2);
  assert.equal(D.markerBeside(doc, 8, 1), null);
  D.toggleMarker(doc, 2);
  assert.deepEqual(doc.editor.markers.map((m) => m.name), ['marker 1']);
});

test('the form refuses what the player would misread', () => {
  const cases = [ // text, decimal value or null
    ['16', 16], ['-2.5', -2.5], ['.5', 0.5], ['1e2', 100], [' 3 ', 3],
    ['0x10', null], ['', null], ['1,5', null], ['Infinity', null], ['0b1', null], ['1e', null],
  ];
  for (const [text, value] of cases) assert.equal(decimalNumber(text), value, text);
  const e = event('a', 4, 8);
  assert.match(D.rangeProblem(e, 'start_beat', 9), /after end_beat/);
  assert.match(D.rangeProblem(e, 'end_beat', 3), /before start_beat/);
  assert.equal(D.rangeProblem(e, 'start_beat', 8), null);
  assert.equal(D.isHidden({ visible: false }) && D.isHidden({ visible: 'false' }), true);
  assert.equal(D.isHidden({ visible: 'true' }) || D.isHidden({}), false);
});
