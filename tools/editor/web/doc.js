// Reading and changing the project document in its JSON form. Functions here change the
// document they are given; the caller records the step for undo.

export const SAMPLE = 2;
export const GROUP = 3;

export function eventStart(event) {
  return event.type === SAMPLE ? Number(event.beat) || 0 : Number(event.start_beat) || 0;
}

// A sample event lasts one beat and stores no end.
export function eventEnd(event) {
  return event.type === SAMPLE ? eventStart(event) + 1 : Number(event.end_beat) || 0;
}

export function setEventRange(event, start, end) {
  if (event.type === SAMPLE) {
    event.beat = start;
    return;
  }
  event.start_beat = start;
  event.end_beat = Math.max(end, start);
}

export function tracksOf(event) {
  if (!event.control_points || typeof event.control_points !== 'object') event.control_points = {};
  return event.control_points;
}

// JSON pointer of a path of keys and indices.
export function pointer(...parts) {
  return parts.map((p) => '/' + String(p).replace(/~/g, '~0').replace(/\//g, '~1')).join('');
}

export function groupByName(doc, name) {
  return (doc.event_groups || []).find((g) => g.name === name) || null;
}

// Where a group event replays its members: each member shifted so that the earliest member
// start falls on the group event's start, cut at the group event's end.
export function groupMembers(doc, groupEvent, eventsByName) {
  const group = groupByName(doc, groupEvent.group);
  if (!group || !Array.isArray(group.events)) return [];
  const members = group.events.map((name) => eventsByName.get(name)).filter(Boolean);
  if (!members.length) return [];
  const first = Math.min(...members.map(eventStart));
  const shift = eventStart(groupEvent) - first;
  const end = eventEnd(groupEvent);
  return members
    .map((m) => ({ event: m, start: eventStart(m) + shift, end: Math.min(eventEnd(m) + shift, end) }))
    .filter((m) => m.start < end);
}

export function eventsByName(doc) {
  const map = new Map();
  for (const e of doc.events || []) if (e.name) map.set(e.name, e);
  return map;
}

// Which groups list each event name, for marking members on their own lanes.
export function membershipByName(doc) {
  const map = new Map();
  for (const g of doc.event_groups || [])
    for (const name of g.events || []) {
      if (!map.has(name)) map.set(name, []);
      map.get(name).push(g.name);
    }
  return map;
}

export function uniqueName(doc, base) {
  const names = new Set((doc.events || []).map((e) => e.name));
  if (!names.has(base)) return base;
  const stem = base.replace(/-\d+$/, '');
  for (let i = 2; ; i++) if (!names.has(`${stem}-${i}`)) return `${stem}-${i}`;
}

export function newEvent(doc, start, length) {
  const effect = (doc.effects || [])[0];
  const event = {
    control_points: {},
    effect: effect ? effect.name : '',
    end_beat: start + length,
    name: uniqueName(doc, effect ? effect.name : 'event'),
    start_beat: start,
    type: 1,
    visible: 'true',
  };
  doc.events = doc.events || [];
  doc.events.push(event);
  return doc.events.length - 1;
}

export function duplicateEvent(doc, index) {
  const copy = structuredClone(doc.events[index]);
  copy.name = uniqueName(doc, copy.name || 'event');
  const length = eventEnd(copy) - eventStart(copy);
  const start = eventEnd(doc.events[index]);
  setEventRange(copy, start, start + length);
  doc.events.splice(index + 1, 0, copy);
  return index + 1;
}

export function deleteEvent(doc, index) {
  const [event] = doc.events.splice(index, 1);
  const stillNamed = doc.events.some((e) => e.name === event.name);
  if (event.name && !stillNamed)
    for (const g of doc.event_groups || [])
      if (Array.isArray(g.events)) g.events = g.events.filter((n) => n !== event.name);
}

// Renames an event and what refers to it by name: group member lists and the override tracks
// of group events ("member.uniform").
export function renameEvent(doc, index, name) {
  const event = doc.events[index];
  const old = event.name;
  event.name = name;
  if (!old || doc.events.some((e, i) => i !== index && e.name === old)) return;
  for (const g of doc.event_groups || [])
    if (Array.isArray(g.events)) g.events = g.events.map((n) => (n === old ? name : n));
  for (const e of doc.events) {
    if (e.type !== GROUP || !e.control_points) continue;
    const renamed = {};
    for (const [key, track] of Object.entries(e.control_points))
      renamed[key.startsWith(old + '.') ? name + key.slice(old.length) : key] = track;
    e.control_points = Object.fromEntries(Object.entries(renamed).sort(([a], [b]) => compareBytes(a, b)));
  }
}

// Track names are kept in byte order, as the program keeps them.
export function compareBytes(a, b) {
  const x = new TextEncoder().encode(a);
  const y = new TextEncoder().encode(b);
  for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

export function addTrack(event, name, text) {
  const tracks = tracksOf(event);
  if (tracks[name]) return false;
  tracks[name] = { control_points: [text ? { beat: 0, text: 'text' } : { beat: 0, value: 0 }], mode: text ? 0 : 1, repeat: false };
  event.control_points = Object.fromEntries(Object.entries(tracks).sort(([a], [b]) => compareBytes(a, b)));
  return true;
}

// Inserts a point so that the beats stay ascending (later among equal beats); returns its index.
export function addPoint(track, point) {
  const points = track.control_points || (track.control_points = []);
  let index = points.length;
  while (index > 0 && points[index - 1].beat > point.beat) index--;
  points.splice(index, 0, point);
  return index;
}

// Moves a point to a new beat and keeps the list ascending; returns its new index.
export function movePoint(track, index, beat) {
  const [point] = track.control_points.splice(index, 1);
  point.beat = beat;
  return addPoint(track, point);
}
