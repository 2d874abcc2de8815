#!/usr/bin/env python3
"""Frames per second of the editor's timeline while it scrolls and zooms through a generated
project of 5,000 events with 4 tracks each, in headless Chromium, measured in the page with
requestAnimationFrame over a scripted run of wheel events (scroll lanes, scroll beats, zoom).
The same run on the example project (19 events) is the baseline the ratio compares against."""
import argparse
import json
import os
import random
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'tools', 'editor'))
from browser import browser_missing, editor_in_chromium  # noqa: E402

MEASURE = '''
const done = arguments[arguments.length - 1];
const frames = arguments[0];
const canvas = document.getElementById('timeline');
const ed = window.beatlineEditor;
const rect = canvas.getBoundingClientRect();
const draws = [];
let n = 0;
let t0 = 0;
function wheel(init) {
  canvas.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true,
    clientX: rect.left + rect.width * 0.6, clientY: rect.top + rect.height * 0.6, ...init }));
}
function step(now) {
  if (n === 0) t0 = now;
  else draws.push(ed.timeline.lastDrawMs);
  if (n === frames) {
    const seconds = (now - t0) / 1000;
    draws.sort((a, b) => a - b);
    return done({ fps: frames / seconds, seconds, drawMedian: draws[draws.length >> 1],
                  drawP95: draws[Math.floor(draws.length * 0.95)], drawMax: draws[draws.length - 1],
                  events: ed.doc.events.length });
  }
  const phase = Math.floor(n / 40) % 4;
  if (phase === 0) wheel({ deltaY: 60 });                  // lanes down
  else if (phase === 1) wheel({ deltaY: 50, shiftKey: true }); // beats right
  else if (phase === 2) wheel({ deltaY: n % 80 < 60 ? -40 : 40, ctrlKey: true }); // zoom in, then out
  else wheel({ deltaY: -45 });                              // lanes up
  n++;
  requestAnimationFrame(step);
}
requestAnimationFrame(step);
'''


def generate(project, count, seed=1):
    """Replaces the example's events with `count` effect events, each with four tracks."""
    path = os.path.join(project, 'project.json')
    with open(path) as f:
        doc = json.load(f)
    rng = random.Random(seed)
    effects = [e['name'] for e in doc['effects']]
    end = doc['end_beat']
    events = []
    for i in range(count):
        start = float(rng.randrange(0, int(end) * 4)) / 4
        length = float(rng.choice([1, 2, 4, 8, 16]))
        tracks = {}
        for name in ('opacity', 'size', 'spin', 'hue'):
            points = sorted(rng.uniform(0, length) for _ in range(4))
            tracks[name] = {'control_points': [{'beat': round(b, 3), 'value': round(rng.uniform(-1, 1), 3)} for b in points],
                            'mode': rng.choice([0, 1, 2]), 'repeat': False}
        events.append({'control_points': tracks, 'effect': rng.choice(effects), 'end_beat': start + length,
                       'name': f'event-{i}', 'start_beat': start, 'type': 1, 'visible': 'true'})
    doc['events'] = events
    doc['event_groups'] = []
    with open(path, 'w') as f:
        json.dump(doc, f)


def measure(command, frames):
    with editor_in_chromium(command) as (_, driver):
        return driver.execute_async_script(MEASURE, frames)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--beatline', help='the beatline tool')
    parser.add_argument('--source', required=True)
    parser.add_argument('--events', type=int, default=5000)
    parser.add_argument('--frames', type=int, default=600)
    parser.add_argument('--server', nargs='+', help='another command serving the editor; the project folder is appended')
    args = parser.parse_args()
    missing = browser_missing()
    if missing:
        print('cannot run: ' + missing)
        return 1
    work = tempfile.mkdtemp(prefix='beatline-editor-bench-')
    try:
        results = {}
        for label, count in (('example', 0), ('generated', args.events)):
            project = os.path.join(work, label)
            shutil.copytree(os.path.join(args.source, 'examples', 'showcase'), project)
            if count:
                generate(project, count)
            command = args.server + [project] if args.server else \
                [args.beatline, 'edit', project, '--port', '0', '--no-window']
            results[label] = r = measure(command, args.frames)
            print(f"{label}: {r['events']} events, {r['fps']:.1f} fps over {args.frames} frames "
                  f"({r['seconds']:.1f} s); timeline draw median {r['drawMedian']:.2f} ms, "
                  f"95th percentile {r['drawP95']:.2f} ms, max {r['drawMax']:.2f} ms")
        ratio = results['generated']['fps'] / results['example']['fps']
        print(f"5,000 events against the example: {ratio:.2f} x the frame rate; goal >= 30 fps: "
              f"{'met' if results['generated']['fps'] >= 30 else 'NOT met'}")
        return 0 if results['generated']['fps'] >= 30 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
