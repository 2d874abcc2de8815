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
  return event;
}

// Copies of the events, each right after its original and starting where it ends; returns the
// copies.
export function duplicateEvents(doc, events) {
  const copies = [];
  for (const event of events) {
    const copy = structuredClone(event);
    copy.name = uniqueName(doc, copy.name || 'event');
    const length = eventEnd(copy) - eventStart(copy);
    const start = eventEnd(event);
    setEventRange(copy, start, start + length);
    doc.events.splice(doc.events.indexOf(event) + 1, 0, copy);
    copies.push(copy);
  }
  return copies;
}

// Removes the events and, for names no remaining event has, their places in group member lists.
export function deleteEvents(doc, events) {
  const going = new Set(events);
  doc.events = doc.events.filter((e) => !going.has(e));
  const kept = new Set(doc.events.map((e) => e.name));
  const gone = new Set(events.map((e) => e.name).filter((n) => n && !kept.has(n)));
  for (const g of doc.event_groups || []) if (Array.isArray(g.events)) g.events = g.events.filter((n) => !gone.has(n));
}

// Moves every event by the same number of beats from where it was (`from`: event -> [start,
// end]); the earliest stays at or after beat 0, so the events keep their spacing.
export function moveEvents(events, delta, from) {
  const earliest = Math.min(...events.map((e) => from.get(e)[0]));
  const shift = Math.max(delta, -earliest);
  for (const e of events) {
    const [start, end] = from.get(e);
    setEventRange(e, start + shift, end + shift);
  }
  return shift;
}

export function rangesOf(events) {
  return new Map(events.map((e) => [e, [eventStart(e), eventEnd(e)]]));
}

// Moves the start or the end of every event by the same beats; no event turns inside out.
export function resizeEvents(events, edge, delta, from) {
  for (const e of events) {
    if (e.type === SAMPLE) continue;
    const [start, end] = from.get(e);
    if (edge === 'end') setEventRange(e, start, Math.max(start, end + delta));
    else setEventRange(e, Math.max(0, Math.min(end, start + delta)), end);
  }
}

// The lane order is the draw order. Moves one row to another place.
export function moveRow(doc, from, to) {
  const target = Math.max(0, Math.min(doc.events.length - 1, to));
  const [event] = doc.events.splice(from, 1);
  doc.events.splice(target, 0, event);
}

// Moves the events one row up (-1) or down (+1) together; a block at the edge stays.
export function shiftRows(doc, events, direction) {
  const chosen = new Set(events);
  const order = doc.events;
  const indices = order.map((e, i) => (chosen.has(e) ? i : -1)).filter((i) => i >= 0);
  if (!indices.length) return false;
  if (direction < 0 ? indices[0] === 0 : indices[indices.length - 1] === order.length - 1) return false;
  const walk = direction < 0 ? indices : indices.reverse();
  for (const i of walk) [order[i], order[i + direction]] = [order[i + direction], order[i]];
  return true;
}

// --- clipboard ---

const CLIPBOARD_KIND = 'beatline events';

// The events as JSON text for the system clipboard, with the groups their group events replay.
export function copyText(doc, events) {
  const groups = new Set(events.filter((e) => e.type === GROUP).map((e) => e.group));
  return JSON.stringify({
    kind: CLIPBOARD_KIND,
    events,
    event_groups: (doc.event_groups || []).filter((g) => groups.has(g.name)),
  });
}

// Adds the clipboard's events with the earliest at `beat` and names made unique. References
// to effects, samples and groups stay as they are; each one this project lacks is reported.
// Returns {events, problems}, or {error} when the text is not a copy of events.
export function pasteText(doc, text, beat) {
  let payload;
  try {
    payload = JSON.parse(text);
  } catch {
    return { error: 'the clipboard holds no events (not JSON)' };
  }
  if (!payload || payload.kind !== CLIPBOARD_KIND || !Array.isArray(payload.events) || !payload.events.length)
    return { error: 'the clipboard holds no events copied from the editor' };
  const events = payload.events.filter((e) => e && typeof e === 'object').map((e) => structuredClone(e));
  const earliest = Math.min(...events.map(eventStart));
  const effects = new Set((doc.effects || []).map((e) => e.name));
  const samples = new Set((doc.audio_samples || []).map((s) => s.name));
  const groups = new Set((doc.event_groups || []).map((g) => g.name));
  const problems = [];
  doc.events = doc.events || [];
  for (const event of events) {
    setEventRange(event, eventStart(event) - earliest + beat, eventEnd(event) - earliest + beat);
    const copied = event.name;
    event.name = uniqueName(doc, event.name || 'event');
    if (event.type === 1 && event.effect && !effects.has(event.effect))
      problems.push(`"${event.name}": effect "${event.effect}" is not in this project`);
    if (event.type === SAMPLE && event.audio_sample && !samples.has(event.audio_sample))
      problems.push(`"${event.name}": sample "${event.audio_sample}" is not in this project`);
    if (event.type === GROUP && event.group && !groups.has(event.group))
      problems.push(`"${event.name}": group "${event.group}" is not in this project`);
    doc.events.push(event);
  }
  return { events, problems };
}

// --- events of each kind, effects and programs ---

export function newSampleEvent(doc, start) {
  const sample = (doc.audio_samples || [])[0];
  const event = { audio_sample: sample ? sample.name : '', beat: start, control_points: {}, name: uniqueName(doc, 'sample'), type: SAMPLE, visible: 'true' };
  doc.events.push(event);
  return event;
}

// A group of the given events and one group event that replays them where they are now.
export function newGroupEvent(doc, members) {
  const names = members.map((e) => e.name).filter(Boolean);
  const taken = new Set((doc.event_groups || []).map((g) => g.name));
  let name = 'group';
  for (let i = 2; taken.has(name); i++) name = `group-${i}`;
  doc.event_groups = doc.event_groups || [];
  doc.event_groups.push({ events: names, name });
  const start = members.length ? Math.min(...members.map(eventStart)) : 0;
  const end = members.length ? Math.max(...members.map(eventEnd)) : start + 4;
  const event = { control_points: {}, end_beat: end, group: name, name: uniqueName(doc, name), start_beat: start, type: GROUP, visible: 'true' };
  doc.events.push(event);
  return event;
}

export function newEffect(doc, name, program) {
  doc.effects = doc.effects || [];
  const taken = new Set(doc.effects.map((e) => e.name));
  const base = name || 'effect';
  let unique = base;
  for (let i = 2; taken.has(unique); i++) unique = `${base}-${i}`;
  const effect = { effects: [], feedback: false, font_textures: [], name: unique, program: program || '', screen_texture: false, textures: [] };
  doc.effects.push(effect);
  return effect;
}

// A program is named by its fragment shader; the vertex shader defaults to the one most
// programs use. Null when a program of that name exists.
export function newProgram(doc, fragment, vertex) {
  doc.shaders = doc.shaders || [];
  if (!fragment || doc.shaders.some((p) => p.fragment_shader_filename === fragment)) return null;
  const counts = new Map();
  for (const p of doc.shaders) counts.set(p.vertex_shader_filename, (counts.get(p.vertex_shader_filename) || 0) + 1);
  const common = [...counts.entries()].sort((a, b) => b[1] - a[1])[0];
  const program = { fragment_shader_filename: fragment, uniform_defs: [], vertex_shader_filename: vertex || (common ? common[0] : '') };
  doc.shaders.push(program);
  return program;
}

// The [min_val, max_val] the program of an effect event declares for a uniform, or null.
export function uniformRange(doc, event, name) {
  const effect = (doc.effects || []).find((e) => e.name === event.effect);
  const program = effect && (doc.shaders || []).find((p) => p.fragment_shader_filename === effect.program);
  const def = program && (program.uniform_defs || []).find((u) => u.name === name);
  if (!def || !Number.isFinite(def.min_val) || !Number.isFinite(def.max_val) || !(def.max_val > def.min_val)) return null;
  return [def.min_val, def.max_val];
}

// Hidden events are drawn dimmed: `visible` false or the text "false".
export function isHidden(event) {
  return event.visible === false || event.visible === 'false';
}

// Why a value typed into an event's form cannot be taken, or null.
export function rangeProblem(event, key, value) {
  if ((key === 'start_beat' || key === 'end_beat' || key === 'beat') && value < 0) return `${key} cannot be negative`;
  if (key === 'start_beat' && event.end_beat !== undefined && value > Number(event.end_beat))
    return `start_beat ${value} is after end_beat ${event.end_beat}`;
  if (key === 'end_beat' && event.start_beat !== undefined && value < Number(event.start_beat))
    return `end_beat ${value} is before start_beat ${event.start_beat}`;
  return null;
}

// --- markers: named beats kept for the editor alone ---

export function markersOf(doc) {
  const markers = doc.editor && Array.isArray(doc.editor.markers) ? doc.editor.markers : [];
  return markers.filter((m) => m && Number.isFinite(m.beat)).sort((a, b) => a.beat - b.beat);
}

// Adds a marker at the beat, or removes the one already there.
export function toggleMarker(doc, beat) {
  doc.editor = doc.editor && typeof doc.editor === 'object' && !Array.isArray(doc.editor) ? doc.editor : {};
  const markers = Array.isArray(doc.editor.markers) ? doc.editor.markers : [];
  const at = markers.findIndex((m) => m && Math.abs(m.beat - beat) < 1e-9);
  if (at >= 0) markers.splice(at, 1);
  else {
    const names = new Set(markers.map((m) => m && m.name));
    let n = markers.length + 1;
    while (names.has(`marker ${n}`)) n++;
    markers.push({ beat, name: `marker ${n}` });
  }
  doc.editor.markers = markers.sort((a, b) => a.beat - b.beat);
}

// The nearest marker after (direction > 0) or before the beat, or null.
export function markerBeside(doc, beat, direction) {
  const markers = markersOf(doc);
  if (direction > 0) return markers.find((m) => m.beat > beat + 1e-9) || null;
  return markers.reverse().find((m) => m.beat < beat - 1e-9) || null;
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
