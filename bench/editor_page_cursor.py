#!/usr/bin/env python3
"""How smoothly the editor page's cursor runs during playback, in headless Chromium: over 5 s of
playback, the cursor's step between two animation frames against the beats those frames span
at the tempo. Run once with the page playing the music itself and, where a display is present,
once with the native window playing and the page following its transport. The goal: no step
larger than the frame's beats plus 10 %."""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'tools', 'editor'))
from browser import browser_missing, editor_in_chromium  # noqa: E402

MEASURE = '''
const [seconds, done] = arguments;
const ed = window.beatlineEditor;
const bpm = ed.doc.bpm || 120;
const samples = [];
ed.seek(8);
ed.play();
let start = null;
function frame(now) {
  // The measure starts once the clock runs: the music has loaded, or the window answered.
  if (start === null && !(ed.transport.sample && ed.transport.sample.playing)) return requestAnimationFrame(frame);
  samples.push([now, ed.cursor]);
  if (start === null) start = now;
  if (now - start < seconds * 1000) return requestAnimationFrame(frame);
  ed.pause();
  let worst = 0, worstStep = 0, worstSpan = 0, backwards = 0, stalls = 0, over = 0;
  const ratios = [];
  for (let i = 1; i < samples.length; i++) {
    const span = ((samples[i][0] - samples[i - 1][0]) / 60000) * bpm;
    const step = samples[i][1] - samples[i - 1][1];
    if (step < 0) { backwards++; continue; }
    if (step === 0) stalls++;
    if (!(span > 0)) continue;
    ratios.push(step / span);
    if (step > span * 1.1) over++;
    if (step / span > worst) { worst = step / span; worstStep = step; worstSpan = span; }
  }
  ratios.sort((a, b) => a - b);
  const p99 = ratios[Math.min(ratios.length - 1, Math.floor(ratios.length * 0.99))];
  const duration = (samples[samples.length - 1][0] - samples[0][0]) / 1000;
  done({ frames: samples.length, duration, bpm, worst, worstStep, worstSpan, backwards, stalls, over, p99,
         travelled: samples[samples.length - 1][1] - samples[0][1] });
}
requestAnimationFrame(frame);
'''


def measure(command, seconds):
    from selenium.webdriver.support.ui import WebDriverWait
    with editor_in_chromium(command, script_timeout=seconds + 120) as (_, driver):
        WebDriverWait(driver, 60, poll_frequency=0.05).until(
            lambda d: d.execute_script('return window.beatlineEditor.transport.windowOpen || '
                                       'document.getElementById("music").readyState >= 1'))
        return driver.execute_async_script(MEASURE, seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--beatline', required=True, help='the beatline tool')
    parser.add_argument('--source', required=True)
    parser.add_argument('--seconds', type=float, default=5)
    args = parser.parse_args()
    missing = browser_missing()
    if missing:
        print('cannot run: ' + missing)
        return 1
    modes = [('page plays the music', ['--no-window'])]
    if os.environ.get('DISPLAY'):
        modes.append(('native window plays, page follows', []))
    work = tempfile.mkdtemp(prefix='beatline-cursor-bench-')
    failed = False
    try:
        for label, flags in modes:
            project = os.path.join(work, 'showcase')
            shutil.rmtree(project, ignore_errors=True)
            shutil.copytree(os.path.join(args.source, 'examples', 'showcase'), project)
            r = measure([args.beatline, 'edit', project, '--port', '0'] + flags, args.seconds)
            met = r['worst'] <= 1.1 and r['backwards'] == 0
            failed |= not met
            print(f"{label}: {r['frames']} frames over {r['duration']:.1f} s at {r['bpm']:g} bpm, cursor moved "
                  f"{r['travelled']:.2f} beats; the largest step against its frame's beats {r['worst']:.2f} x "
                  f"({r['worstStep']:.4f} beats where the frame spans {r['worstSpan']:.4f}; goal <= 1.10: "
                  f"{'met' if met else 'NOT met'}); "
                  f"{r['over']} steps over 1.10 x, 99th percentile {r['p99']:.2f} x; "
                  f"{r['stalls']} frames without a move, {r['backwards']} steps back")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
