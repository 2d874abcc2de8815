#!/usr/bin/env python3
"""The web player in headless Chromium (WebGL2 on SwiftShader), from what `beatline pack --web`
writes and `beatline serve` serves:

- frames: the example's frames at set beats (the page's hook holds a beat, as capture takes
  frames at exact beats) against the native capture of the same beats at the same size;
- sound: behind a browser that holds sound back, the page asks for a click; after it the
  audio clock runs, the music is loud, and the beat stands while the sound is suspended and
  goes on from there after it resumes;
- errors: a truncated package and a shader the browser's rule refuses each show their
  message in the page;
- --single-file: the one page plays from a file:// address.

Frames are compared per pixel on the largest channel difference: a pixel differs when that is
above PIXEL_TOLERANCE, and a frame matches when at most SHARE_TOLERANCE of its pixels differ.
Both come from a measured baseline, the same frames captured natively by Mesa's llvmpipe and
softpipe (two renderers of one driver family, as SwiftShader and llvmpipe are two of another):
see README.md, "The web player". Leaves the page's screenshots in --out. Exits 77 (skipped)
when the web player is not built or Chromium is missing."""
import argparse
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools', 'editor'))
import browser  # noqa: E402
from browser import browser_missing, start_chromium, stop_chromium  # noqa: E402

SKIPPED = 77
WAIT = 180  # seconds; a bound on failure, not a pause: every wait ends once its condition holds
WIDTH, HEIGHT = 960, 540
# Beats of each kind: 2D with the title text, the clock text over the kaleidoscope, the
# paragraph, the 3D stage with shadows, the Fox finale. Not the logo's sound bars (beat 170):
# they draw the sound texture itself, and the browser's mixer runs at the audio context's rate.
BEATS = [8, 24, 88, 106, 140]
PIXEL_TOLERANCE = 24
SHARE_TOLERANCE = 0.02
WEBGL_FLAGS = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist']


class Page(browser.Page):
    def __init__(self, driver):
        super().__init__(driver, WAIT)

    def until_started_or_failed(self):
        self.until('const b = window.Module && Module.beatline; return b && (b.started || b.failed)',
                   'the show neither started nor failed')
        failed = self.js('return Module.beatline.failed')
        if failed:
            raise AssertionError('the page failed: ' + failed)

    def error_text(self):
        self.until('const b = window.Module && Module.beatline; return b && b.failed',
                   'the page shows no error')
        return self.js('return document.getElementById("error").textContent')

    def frame_at(self, beat):
        """The RGB rows (top first) of the frame the player drew at `beat`."""
        self.js('Module.beatline.frame = null; Module._beatline_hold_beat(arguments[0])', beat)
        self.until('const f = Module.beatline.frame; return f && f.beat === Math.fround(arguments[0])',
                   f'no frame at beat {beat}', beat)
        width, height, data = self.js('''
            const f = Module.beatline.frame;
            let text = "";
            for (let i = 0; i < f.rgba.length; i += 0x8000)
                text += String.fromCharCode.apply(null, f.rgba.subarray(i, i + 0x8000));
            return [f.width, f.height, btoa(text)];''')
        rgba = base64.b64decode(data)
        rows = [rgba[y * width * 4:(y + 1) * width * 4] for y in range(height)]
        rows.reverse()  # GL reads from the bottom
        rgb = bytearray()
        for row in rows:
            for x in range(width):
                rgb += row[x * 4:x * 4 + 3]
        return width, height, bytes(rgb)


def read_png(path):
    """RGB rows, top first, through ImageMagick (installed for the tests)."""
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True, capture_output=True, text=True)
    width, height = map(int, size.stdout.split())
    rgb = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    return width, height, rgb


def difference(a, b):
    """(share of pixels whose largest channel difference is above PIXEL_TOLERANCE, that largest difference)."""
    assert a[:2] == b[:2], f'sizes differ: {a[:2]} and {b[:2]}'
    first, second = a[2], b[2]
    differing = 0
    largest = 0
    for i in range(0, len(first), 3):
        d = max(abs(first[i] - second[i]), abs(first[i + 1] - second[i + 1]), abs(first[i + 2] - second[i + 2]))
        largest = max(largest, d)
        if d > PIXEL_TOLERANCE:
            differing += 1
    return differing / (len(first) // 3), largest


def native_frame(beatline, project, beat, folder, env=None):
    out = os.path.join(folder, f'native-{beat}')
    os.makedirs(folder, exist_ok=True)
    subprocess.run([beatline, 'capture', project, '-o', out, '--size', f'{WIDTH}x{HEIGHT}', '--fps', '1',
                    '--from', str(beat), '--to', str(beat)], check=True, capture_output=True, env=env)
    return read_png(os.path.join(out, 'frame-000000.png'))


def start_serve(beatline, folder):
    process = subprocess.Popen([beatline, 'serve', folder, '--port', '0'], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    line = process.stdout.readline()
    match = re.search(r'(http://127\.0\.0\.1:\d+/)', line)
    if not match:
        process.kill()
        raise AssertionError('serve printed no address: ' + line + process.stdout.read())
    return process, match.group(1)


def open_page(url, autoplay=True):
    driver = start_chromium(1000, 800, WEBGL_FLAGS, autoplay=autoplay)
    driver.set_script_timeout(WAIT)
    driver.get(url)
    return driver, Page(driver)


def check_frames(args, site_url, work):
    driver, page = open_page(site_url + f'?width={WIDTH}')
    failures = []
    try:
        page.until_started_or_failed()
        for beat in BEATS:
            web = page.frame_at(beat)
            native = native_frame(args.beatline, args.project, beat, work)
            share, largest = difference(web, native)
            print(f'beat {beat}: {share:.4%} of pixels differ by more than {PIXEL_TOLERANCE}; largest {largest}')
            if share > SHARE_TOLERANCE:
                failures.append(f'beat {beat}: {share:.2%} of pixels differ (at most {SHARE_TOLERANCE:.0%}); '
                                f'both frames are in {args.out}')
                for name, frame in (('web', web), ('native', native)):
                    subprocess.run(['convert', '-size', f'{frame[0]}x{frame[1]}', '-depth', '8', 'rgb:-',
                                    os.path.join(args.out, f'beat-{beat}-{name}.png')], input=frame[2], check=True)
        driver.save_screenshot(os.path.join(args.out, 'web-player.png'))
    finally:
        stop_chromium(driver)
    return failures


def check_sound(site_url):
    driver, page = open_page(site_url + f'?width={WIDTH}', autoplay=False)
    try:
        page.until_started_or_failed()
        page.until('return document.getElementById("start").style.display === "flex"',
                   'no "Click to start" while the browser holds sound back')
        before = page.js('return Module.beatline.shown.beat')
        driver.find_element('id', 'start').click()
        page.until('return Module.SDL2.audioContext.state === "running"', 'the click did not start the sound')
        page.until('return Module.beatline.shown.beat > arguments[0] + 2', 'the beat does not run', before)
        page.until('return Module.beatline.shown.loudness > 0', 'the music is silent while it plays')
        # Suspended, the audio clock and with it the beat stand still; resumed, both go on
        # from where they stood.
        page.js('return Module.SDL2.audioContext.suspend()')
        page.until('return Module.SDL2.audioContext.state === "suspended"', 'the sound did not suspend')
        held, suspended_at = page.js('return [Module.beatline.shown.beat, performance.now()]')
        frames = page.js('return Module.beatline.shown.frames')
        page.until('return Module.beatline.shown.frames > arguments[0] + 30', 'frames stopped', frames)
        still = page.js('return Module.beatline.shown.beat')
        assert abs(still - held) < 0.05, f'the beat moved from {held} to {still} while the sound was suspended'
        page.js('return Module.SDL2.audioContext.resume()')
        page.until('return Module.beatline.shown.beat > arguments[0]', 'the beat did not go on', still)
        resumed, resumed_at = page.js('return [Module.beatline.shown.beat, performance.now()]')
        # The example plays at 120 bpm: a clock that ran on through the pause would be this far on.
        paused_beats = (resumed_at - suspended_at) / 1000 * 2
        assert resumed - still < paused_beats / 2, \
            f'the beat jumped from {still} to {resumed} over a pause of {paused_beats:.1f} beats'
    finally:
        stop_chromium(driver)


def check_errors(args, site, work):
    """A truncated package and a shader the browser's rule refuses."""
    truncated = os.path.join(work, 'truncated')
    shutil.copytree(site, truncated)
    package = os.path.join(truncated, 'production.beatline')
    with open(package, 'rb') as f:
        data = f.read()
    with open(package, 'wb') as f:
        f.write(data[:len(data) // 2])
    process, url = start_serve(args.beatline, truncated)
    try:
        driver, page = open_page(url)
        try:
            text = page.error_text()
            driver.save_screenshot(os.path.join(args.out, 'web-player-truncated.png'))
        finally:
            stop_chromium(driver)
    finally:
        process.terminate()
        process.wait()
    assert text.startswith('Fatal error: '), text
    assert 'package' in text.lower() or 'end' in text.lower(), text

    # A fragment shader in the language before "#version" lines: no ES text can be made of it.
    project = os.path.join(work, 'old-shader')
    shutil.copytree(args.project, project)
    shader = os.path.join(project, 'resources', 'shaders', 'sky.frag')
    with open(shader, 'w') as f:
        f.write('uniform float beat;\nvoid main() { gl_FragColor = vec4(0.2, 0.3, 0.4, 1.0); }\n')
    site_old = os.path.join(work, 'old-site')
    subprocess.run([args.beatline, 'pack', project, '--web', '-o', site_old, '--player', args.web_player,
                    '--force'], check=True, capture_output=True)
    process, url = start_serve(args.beatline, site_old)
    try:
        driver, page = open_page(url)
        try:
            page.until('return document.getElementById("messages").textContent.includes("sky.frag")',
                       'the refused shader is not named on the page')
            text = page.js('return document.getElementById("messages").textContent')
            driver.save_screenshot(os.path.join(args.out, 'web-player-shader.png'))
        finally:
            stop_chromium(driver)
    finally:
        process.terminate()
        process.wait()
    assert 'no "#version" line' in text, text


def check_single_file(args, work):
    page_path = os.path.join(work, 'one.html')
    subprocess.run([args.beatline, 'pack', args.project, '--web', '--single-file', '-o', page_path,
                    '--player', args.web_player], check=True, capture_output=True)
    driver, page = open_page('file://' + page_path + f'?width={WIDTH}')
    try:
        page.until_started_or_failed()
        page.until('return Module.beatline.shown.frames > 10', 'the single page does not play')
        width, height, rgb = page.frame_at(106)
        assert (width, height) == (WIDTH, HEIGHT)
        assert len(set(rgb[i:i + 3] for i in range(0, len(rgb), 3 * 97))) > 20, 'the frame is nearly blank'
    finally:
        stop_chromium(driver)


def measure_baseline(args, work):
    """Prints how far two native renderers (llvmpipe, softpipe) differ on the frames compared,
    the figure the tolerances above come from. Needs no web player."""
    for beat in BEATS:
        llvmpipe = native_frame(args.beatline, args.project, beat, os.path.join(work, 'llvmpipe'))
        env = dict(os.environ, GALLIUM_DRIVER='softpipe')
        softpipe = native_frame(args.beatline, args.project, beat, os.path.join(work, 'softpipe'), env)
        share, largest = difference(llvmpipe, softpipe)
        print(f'beat {beat}: llvmpipe and softpipe: {share:.4%} of pixels differ by more than '
              f'{PIXEL_TOLERANCE}; largest {largest}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--beatline', required=True)
    parser.add_argument('--web-player', required=True, help='the folder make web builds into')
    parser.add_argument('--source', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--only', choices=['frames', 'sound', 'errors', 'single-file', 'baseline'])
    args = parser.parse_args()
    args.project = os.path.join(args.source, 'examples', 'showcase')
    if args.only == 'baseline':
        work = tempfile.mkdtemp(prefix='beatline-web-')
        try:
            measure_baseline(args, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return 0
    if not os.path.exists(os.path.join(args.web_player, 'beatline-web-player.wasm')):
        print(f'skipped: the web player is not built ({args.web_player}; make web)')
        return SKIPPED
    missing = browser_missing()
    if missing:
        print('skipped: ' + missing)
        return SKIPPED
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='beatline-web-')
    try:
        site = os.path.join(work, 'site')
        subprocess.run([args.beatline, 'pack', args.project, '--web', '-o', site, '--player', args.web_player],
                       check=True, capture_output=True)
        failures = []
        process, url = start_serve(args.beatline, site)
        try:
            if args.only in (None, 'frames'):
                failures += check_frames(args, url, work)
            if args.only in (None, 'sound'):
                check_sound(url)
        finally:
            process.terminate()
            process.wait()
        if args.only in (None, 'errors'):
            check_errors(args, site, work)
        if args.only in (None, 'single-file'):
            check_single_file(args, work)
        if failures:
            print('\n'.join(failures))
            return 1
        print('ok')
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
