// Every key the editor answers, with the help text the ? sheet shows. Entries without `run`
// describe mouse use.
import { LABEL_W } from './timeline.js';

const ctrl = (e) => e.ctrlKey || e.metaKey;
const plain = (e, key) => e.key === key && !ctrl(e) && !e.altKey;

export const SHORTCUTS = [
  { keys: 'Space', text: 'Play / pause', match: (e) => e.key === ' ', run: (ed) => ed.togglePlay() },
  { keys: '← / →', text: 'Move the selected events one snap step (Shift: one bar); with nothing selected, the cursor',
    match: (e) => (e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !e.altKey,
    run: (ed, e) => {
      const direction = e.key === 'ArrowLeft' ? -1 : 1;
      if (!ed.nudge(direction, e.shiftKey)) ed.seek(Math.max(0, ed.cursor + direction * (e.shiftKey ? 4 : ed.snapStep())));
    } },
  { keys: 'Alt+↑ / Alt+↓', text: 'Move the selected events\' lanes up / down', match: (e) => e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown'),
    run: (ed, e) => ed.shiftLanes(e.key === 'ArrowUp' ? -1 : 1) },
  { keys: 'Lane order', text: 'Lanes draw from the top down: a lane lower in the list draws later, over the lanes above it (its blending sees what they drew). Drag a lane\'s name to move it.', match: () => false },
  { keys: 'Home / End', text: 'Cursor to the start / the end', match: (e) => e.key === 'Home' || e.key === 'End',
    run: (ed, e) => ed.seek(e.key === 'Home' ? 0 : ed.doc.end_beat || 0) },
  { keys: '+ / −', text: 'Zoom in / out around the cursor (Ctrl+wheel: around the mouse)', match: (e) => ['+', '=', '-', '_'].includes(e.key) && !ctrl(e),
    run: (ed, e) => ed.zoomAround(ed.cursor, e.key === '+' || e.key === '=' ? 1.5 : 1 / 1.5) },
  { keys: 'F', text: 'Fit the whole production', match: (e) => plain(e, 'f'), run: (ed) => ed.fit() },
  { keys: 'Wheel / Shift+wheel', text: 'Scroll lanes / scroll beats', match: () => false },
  { keys: 'PgUp / PgDn', text: 'Scroll the view one screen of beats', match: (e) => e.key === 'PageUp' || e.key === 'PageDown',
    run: (ed, e) => ed.scrollBeats(((e.key === 'PageUp' ? -1 : 1) * (document.getElementById('timeline').clientWidth - LABEL_W)) / ed.view.ppb) },
  { keys: 'Click ruler', text: 'Seek; drag to scrub; Shift+drag sets the loop range and loops it', match: () => false },
  { keys: 'L', text: 'Loop on / off (the last loop range, else the selected event)', match: (e) => plain(e, 'l'), run: (ed) => ed.toggleLoop() },
  { keys: 'K', text: 'Add a marker at the cursor (or remove the one there)', match: (e) => plain(e, 'k'), run: (ed) => ed.toggleMarker() },
  { keys: '[ / ]', text: 'Cursor to the previous / next marker', match: (e) => e.key === '[' || e.key === ']',
    run: (ed, e) => ed.jumpToMarker(e.key === ']' ? 1 : -1) },
  { keys: 'Click a bar', text: 'Select it; Shift+click adds to the selection, Ctrl+click toggles; drag on empty lanes: select with a box', match: () => false },
  { keys: 'Drag a bar', text: 'Move the selected events (their ends: resize); Alt: no snap', match: () => false },
  { keys: 'Double-click a lane', text: 'New event there', match: () => false },
  { keys: 'N', text: 'New event at the cursor', match: (e) => plain(e, 'n'), run: (ed) => ed.createEventAt(ed.snapBeat(ed.cursor)) },
  { keys: 'Ctrl+A', text: 'Select every event', match: (e) => ctrl(e) && e.key === 'a', run: (ed) => ed.selectEvents(ed.doc.events) },
  { keys: 'Ctrl+C / Ctrl+X / Ctrl+V', text: 'Copy / cut the selected events to the clipboard (as JSON); paste at the cursor, also into another project', match: () => false },
  { keys: 'Ctrl+D', text: 'Duplicate the selected events', match: (e) => e.key === 'd' && ctrl(e), run: (ed) => ed.duplicate() },
  { keys: 'Delete', text: 'Delete the selected control point, else the selected events', match: (e) => e.key === 'Delete' || e.key === 'Backspace', run: (ed) => ed.deleteSelection() },
  { keys: 'F2', text: 'Rename the selected event', match: (e) => e.key === 'F2',
    run: () => {
      const field = document.getElementById('event-name');
      if (field) {
        field.focus();
        field.select();
      }
    } },
  { keys: 'Double-click curve', text: 'Add a control point; drag points to move (Shift: value only, Ctrl: beat only)', match: () => false },
  { keys: 'M', text: 'Next interpolation mode of the track (Last value, Linear, Smooth)', match: (e) => plain(e, 'm'), run: (ed) => ed.cycleMode() },
  { keys: 'R', text: 'Toggle the track\'s repeat', match: (e) => plain(e, 'r'), run: (ed) => ed.toggleRepeat() },
  { keys: 'S', text: 'Next snap subdivision', match: (e) => plain(e, 's'), run: (ed) => ed.cycleSnap() },
  { keys: 'Ctrl+Z', text: 'Undo', match: (e) => ctrl(e) && e.key.toLowerCase() === 'z' && !e.shiftKey, run: (ed) => ed.undo() },
  { keys: 'Ctrl+Shift+Z / Ctrl+Y', text: 'Redo', match: (e) => ctrl(e) && ((e.key.toLowerCase() === 'z' && e.shiftKey) || e.key === 'y'), run: (ed) => ed.redo() },
  { keys: '?', text: 'This help', match: (e) => e.key === '?', run: (ed) => ed.toggleHelp() },
  { keys: 'Escape', text: 'Close help; clear the selection', match: (e) => e.key === 'Escape', run: (ed) => ed.escape() },
];
