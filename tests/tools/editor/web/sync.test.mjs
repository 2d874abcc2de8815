// Saves against a version: a stale save holds further saves until a choice is made, and the
// conflict's summary names the events that differ.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Sync, differences, bothVersions } from '../../../../tools/editor/web/sync.js';
import { beatAt, wrapIntoLoop, followClock } from '../../../../tools/editor/web/clock.js';
import { secondsOfBeat, beatOfSeconds } from '../../../../tools/editor/web/beats.js';

const event = (name, start, end) => ({ end_beat: end, name, start_beat: start, type: 1 });

test('a conflict names the events that differ and "both" keeps every side', () => {
  const mine = { bpm: 120, events: [event('title', 2, 6), event('chime', 4, 5), event('new', 0, 1)] };
  const theirs = { bpm: 128, events: [event('title', 0, 4), event('chime', 5, 6)] };
  const { events, keys } = differences(mine, theirs);
  assert.deepEqual(events.map((d) => d.name), ['title', 'chime', 'new']);
  assert.match(events[0].change, /here 2–6, on disk 0–4/);
  assert.deepEqual(keys, ['bpm']);
  const both = bothVersions(mine, theirs);
  assert.deepEqual(both.events.map((e) => e.name), ['title', 'chime', 'title-mine', 'chime-mine', 'new-mine']);
  assert.equal(both.bpm, 128);
});

test('saves go with the version they were made from; a 412 holds them until resumed', async () => {
  const sent = [];
  const answers = [
    { status: 200, etag: '"2"', data: {} },
    { status: 412, etag: null, data: { error: 'changed on disk', etag: '"3"', project: {} } },
    { status: 200, etag: '"4"', data: {} },
  ];
  const conflicts = [];
  const sync = new Sync(async (method, path, body, headers) => {
    sent.push([body, headers['If-Match']]);
    return answers.shift();
  }, { saved: () => {}, conflict: (s, a) => conflicts.push(a.data.etag), failed: () => assert.fail('no failure expected') });
  sync.loaded('a', '"1"');
  sync.push({ text: 'b' });
  await new Promise((r) => setTimeout(r, 0));
  sync.push({ text: 'c' });
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(conflicts, ['"3"']);
  assert.ok(sync.unsaved('c'));
  sync.push({ text: 'd' }); // held: nothing is sent while the choice is open
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(sent.length, 2);
  sync.push({ text: 'd' }, true);
  sync.resume('*');
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(sent, [['b', '"1"'], ['c', '"2"'], ['d', '*']]);
  assert.equal(sync.etag, '"4"');
  assert.ok(!sync.unsaved('d'));
});

test('the cursor clock runs on between answers and wraps at the loop end exactly', () => {
  assert.equal(beatOfSeconds(secondsOfBeat(20, 128, 1.5), 128, 1.5), 20);
  assert.equal(secondsOfBeat(0, 120, 2), 1);
  const sample = { beat: 7.5, time: 1000, playing: true };
  assert.equal(beatAt(sample, 1250, 120, null), 8); // 120 bpm: half a beat in 250 ms
  assert.equal(beatAt(sample, 1250, 120, [4, 7.75]), 4.25);
  assert.equal(beatAt({ ...sample, playing: false }, 5000, 120, null), 7.5);
  assert.equal(beatAt({ beat: 9, time: 0, playing: true }, 500, 120, [4, 8]), 10); // outside the loop: runs on
  assert.equal(wrapIntoLoop(12.5, [4, 8]), 4.5);
  // Each frame moves the cursor by the frame's beats, give or take a tenth towards the clock.
  const near = (a, b) => assert.ok(Math.abs(a - b) < 1e-12, `${a} is not ${b}`);
  near(followClock(8, 8.15, 0.1), 8.109); // behind the clock: at most 9 % faster
  near(followClock(8, 7.95, 0.1), 8.09); // ahead of it: at most 10 % slower
  near(followClock(8, 8.103, 0.1), 8.103); // a small difference is made up at once
  assert.equal(followClock(7.9, 4.2, 0.1), 4.2); // a wrap or a seek is taken at once
  assert.equal(followClock(null, 3, 0.1), 3);
  assert.equal(followClock(8, 7.95, 0.1, false), 7.95); // a clock that stands holds the cursor
});
