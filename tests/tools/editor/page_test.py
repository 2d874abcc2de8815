#!/usr/bin/env python3
"""The timeline editor in a real headless Chromium against `beatline edit` on a copy of the
example project: a dragged event lands exactly one beat later in project.json, a control point
is added and undone, the preview follows the cursor, and the console stays free of errors.
Leaves a screenshot of the page in the output folder. With --window, the editor runs with its
native window and the page must follow the window's transport instead. Exits 77 (skipped)
without Chromium."""
import argparse
import contextlib
import json
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import EditorServer, browser_missing, console_errors, start_chromium, stop_chromium  # noqa: E402

SKIPPED = 77
WAIT = 60  # seconds; a bound on failure, not a pause: every wait ends as soon as its condition holds


def read_project(folder):
    with open(os.path.join(folder, 'project.json')) as f:
        return json.load(f)


def event_named(doc, name):
    return next(e for e in doc['events'] if e.get('name') == name)


class Page:
    def __init__(self, driver):
        from selenium.webdriver.support.ui import WebDriverWait
        self.driver = driver
        self.wait = WebDriverWait(driver, WAIT, poll_frequency=0.05)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def until(self, script, message, *args):
        self.wait.until(lambda d: d.execute_script(script, *args), message)

    def saves(self):
        return int(self.js('return Number(document.body.dataset.saves || 0)'))

    def wait_saved(self, before):
        self.until('return Number(document.body.dataset.saves || 0) > arguments[0] && '
                   'document.body.dataset.saveState === "saved"', 'the edit was not saved', before)

    # Where a beat and an event's lane are on the timeline canvas, from the page's own view.
    def timeline_point(self, beat, row):
        return self.js('''
            const ed = window.beatlineEditor, v = ed.view, c = document.getElementById('timeline');
            const r = c.getBoundingClientRect();
            return [150 + (arguments[0] - v.beat0) * v.ppb - r.width / 2,
                    106 + arguments[1] * 22 - v.scrollY + 11 - r.height / 2];''', beat, row)

    def preview_digest(self):
        return self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            const img = document.getElementById('preview');
            fetch(img.src).then((r) => r.arrayBuffer()).then((b) => crypto.subtle.digest('SHA-256', b))
              .then((d) => done(img.dataset.beat + ':' + Array.from(new Uint8Array(d)).join(',')));''')


@contextlib.contextmanager
def editor_page(source, command):
    """`command` (the project folder appended) serving a copy of the example, and the page open
    in Chromium once it has started; afterwards the console must be free of errors."""
    work = tempfile.mkdtemp(prefix='beatline-editor-page-')
    project = os.path.join(work, 'showcase')
    shutil.copytree(os.path.join(source, 'examples', 'showcase'), project)
    server = EditorServer(command + [project])
    driver = start_chromium()
    try:
        page = Page(driver)
        driver.get(server.url)
        page.until('return document.body.dataset.ready === "true"', 'the page did not start')
        yield project, server, driver, page
        errors = console_errors(driver)
        assert not errors, 'errors in the browser console:\n' + '\n'.join(e['message'] for e in errors)
    finally:
        stop_chromium(driver)
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


def run(args):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    command = args.server if args.server else [args.beatline, 'edit', '--port', '0', '--no-window']
    with editor_page(args.source, command) as (project, server, driver, page):
        page.until('return !!document.getElementById("preview").dataset.beat', 'no preview frame arrived')
        timeline = driver.find_element('id', 'timeline')
        curves = driver.find_element('id', 'curves')

        # Zoom in with the keyboard so a beat is many pixels wide, then drag "kaleido" by one beat.
        doc = read_project(project)
        names = [e.get('name') for e in doc['events']]
        row = names.index('kaleido')
        start = event_named(doc, 'kaleido')['start_beat']
        end = event_named(doc, 'kaleido')['end_beat']
        ActionChains(driver).move_to_element(timeline).click().perform()
        page.js('window.beatlineEditor.seek(arguments[0])', start)
        for _ in range(4):
            ActionChains(driver).send_keys('+').perform()
        ppb = page.js('return window.beatlineEditor.view.ppb')
        assert ppb >= 20, f'zooming in left {ppb} pixels per beat'
        x, y = page.timeline_point(start + 1.5, row)
        saves = page.saves()
        chain = ActionChains(driver).move_to_element_with_offset(timeline, int(x), int(y)).click_and_hold()
        steps = 8
        for i in range(steps):
            chain.move_by_offset(round(ppb * (i + 1) / steps) - round(ppb * i / steps), 0)
        chain.release().perform()
        page.wait_saved(saves)
        moved = event_named(read_project(project), 'kaleido')
        assert moved['start_beat'] == start + 1.0 and isinstance(moved['start_beat'], float), \
            f'start_beat after dragging one beat: {moved["start_beat"]!r}, was {start!r}'
        assert moved['end_beat'] == end + 1.0, f'end_beat after the drag: {moved["end_beat"]!r}, was {end!r}'

        # Add a control point on the selected track by double-clicking the curve, then undo it.
        track = page.js('return window.beatlineEditor.selectedTrack')
        before = moved['control_points'][track]['control_points']
        cx, cy = page.js('''
            const ed = window.beatlineEditor, v = ed.view, c = document.getElementById('curves');
            const r = c.getBoundingClientRect();
            return [150 + (arguments[0] - v.beat0) * v.ppb - r.width / 2, 0];''', start + 1 + 5)
        saves = page.saves()
        ActionChains(driver).move_to_element_with_offset(curves, int(cx), int(cy)).double_click().perform()
        page.wait_saved(saves)
        added = event_named(read_project(project), 'kaleido')['control_points'][track]['control_points']
        assert len(added) == len(before) + 1, f'{track}: {len(before)} points before, {len(added)} after adding'
        assert any(abs(p['beat'] - 5.0) < 1e-9 for p in added), f'no point at local beat 5 in {added}'
        saves = page.saves()
        ActionChains(driver).move_to_element(timeline).perform()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys('z').key_up(Keys.CONTROL).perform()
        page.wait_saved(saves)
        undone = event_named(read_project(project), 'kaleido')['control_points'][track]['control_points']
        assert undone == before, f'undo left {undone}, expected {before}'

        # Click the ruler elsewhere: the cursor moves and the preview shows another frame.
        page.until('return document.getElementById("preview").dataset.beat == String(window.beatlineEditor.cursor)',
                   'the preview did not catch up with the cursor')
        first = page.preview_digest()
        page.js('window.beatlineEditor.fit()')
        page.until('return window.beatlineEditor.view.ppb < 10', 'fit did not zoom out')
        rx, _ = page.timeline_point(100.0, 0)
        ruler_y = int(13 - timeline.size['height'] / 2)
        ActionChains(driver).move_to_element_with_offset(timeline, int(rx), ruler_y).click().perform()
        page.until('return Math.abs(window.beatlineEditor.cursor - 100) < 1', 'clicking the ruler did not seek')
        page.until('return document.getElementById("preview").dataset.beat == String(window.beatlineEditor.cursor)',
                   'the preview did not follow the cursor')
        second = page.preview_digest()
        assert first.split(':')[1] != second.split(':')[1], \
            f'the preview stayed the same from {first.split(":")[0]} to {second.split(":")[0]}'

        # The view for the README: the dragged event selected with a curve in the track editor.
        page.js('''const ed = window.beatlineEditor; const i = ed.doc.events.findIndex((e) => e.name === "kaleido");
                   ed.selectEvent(i); ed.selectedTrack = "spin"; ed.refresh(); ed.seek(30);''')
        page.until('return document.getElementById("preview").dataset.beat === "30"', 'no preview at beat 30')
        os.makedirs(args.out, exist_ok=True)
        driver.save_screenshot(os.path.join(args.out, 'editor.png'))

        # The curves drawn are the values played: the page's evaluation on the player's cases.
        cases = [  # points, mode, repeat, local beat, value
            ([(0, 0), (4, 1)], 1, False, 1, 0.25), ([(0, 0), (4, 1)], 1, False, 10, 1.0),
            ([(0, 3), (2, 5)], 0, False, 1.99, 3.0), ([(0, 3), (2, 5)], 0, False, 2, 5.0),
            ([(0, 1), (2, 5), (2, 7)], 0, False, 2, 7.0), ([(0, 0), (4, 1)], 1, True, 5, 1.25),
            ([(0, 0), (4, 1)], 2, False, 2, 0.5), ([(2, 3), (4, 5)], 1, False, 1, 3.0),
            ([(2, 3), (4, 5)], 0, False, 1, 0.0)]
        got = driver.execute_async_script('''
            const [cases, done] = arguments;
            import('./evaluate.js').then(({ evaluateTrack }) => done(cases.map(([points, mode, repeat, beat]) =>
              evaluateTrack({ control_points: points.map(([b, v]) => ({ beat: b, value: v })), mode, repeat }, beat))));''',
                                          [[[list(p) for p in c[0]], c[1], c[2], c[3]] for c in cases])
        for case, value in zip(cases, got):
            assert abs(value - case[4]) < 1e-6, f'evaluation of {case[:4]}: {value}, expected {case[4]}'

        print('editor page: drag, control point and undo, preview, console: all as expected')


def transport_of(server):
    """The editor's transport as the tool holds it, asked over HTTP as a script would."""
    import urllib.request
    url, token = server.url.split('/?token=')
    request = urllib.request.Request(url + '/api/transport', headers={'Authorization': 'Bearer ' + token})
    with urllib.request.urlopen(request, timeout=WAIT) as answer:
        return json.load(answer)


def run_with_window(args):
    """With the native window open, the window plays the music and the page follows its clock:
    the page plays no audio of its own, its play, pause, seek and loop drive the window's
    transport, and its cursor shows the window's beat."""
    from selenium.webdriver.support.ui import WebDriverWait

    with editor_page(args.source, [args.beatline, 'edit', '--port', '0']) as (project, server, driver, page):
        assert transport_of(server)['window'], 'no native window (is there a display?)\n' + ''.join(server.output)
        page.until('return window.beatlineEditor.windowOpen === true', 'the page does not know the window is open')
        assert not page.js('return document.getElementById("music").getAttribute("src")'), \
            'the page loaded the music although the window plays it'

        def server_until(condition, message):
            WebDriverWait(None, WAIT, poll_frequency=0.05).until(lambda _: condition(transport_of(server)), message)

        page.js('window.beatlineEditor.seek(8)')
        server_until(lambda t: abs(t['beat'] - 8) < 1e-9 and not t['playing'], 'the window did not seek to beat 8')

        page.js('window.beatlineEditor.play()')
        server_until(lambda t: t['playing'] and t['beat'] > 9, 'the window does not play')
        page.until('return window.beatlineEditor.cursor > 9', 'the page cursor does not follow the window')
        # The page shows the window's clock: never ahead of it, at most one poll behind.
        cursor = page.js('return window.beatlineEditor.cursor')
        held = transport_of(server)['beat']
        assert cursor <= held + 1e-6 and held - cursor < 2, f'page cursor {cursor}, window beat {held}'

        page.js('window.beatlineEditor.pause()')
        server_until(lambda t: not t['playing'], 'the window did not pause')
        stopped = transport_of(server)['beat']
        page.until('return Math.abs(window.beatlineEditor.cursor - arguments[0]) < 1e-6',
                   'the paused page cursor is not where the window stopped', stopped)

        # A loop of one beat: the window's clock comes back to its start, and the page with it.
        page.js('window.beatlineEditor.setLoop([20, 21]); window.beatlineEditor.seek(20); '
                'window.beatlineEditor.play()')
        server_until(lambda t: t['playing'] and t['loop'] == [20, 21], 'the window did not take the loop')
        page.until('return window.beatlineEditor.cursor > 20.5', 'the page cursor does not move in the loop')
        page.until('return window.beatlineEditor.cursor < 20.5', 'the loop did not bring the cursor back')
        server_until(lambda t: 20 <= t['beat'] < 21.5, 'the window left its loop')
        page.js('window.beatlineEditor.pause()')
        server_until(lambda t: not t['playing'], 'the window did not pause')

        print('editor with its window: the window plays, the page follows its seek, play, pause and loop')


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--beatline', help='the beatline tool')
    parser.add_argument('--source', required=True, help='the source tree (for examples/showcase)')
    parser.add_argument('--out', help='where the screenshot goes (needed without --window)')
    parser.add_argument('--server', nargs='+', help='another command serving the editor; the project folder is appended')
    parser.add_argument('--window', action='store_true', help='test the page with the native window open instead')
    args = parser.parse_args()
    missing = browser_missing()
    if missing:
        print('skipped: ' + missing)
        return SKIPPED
    if args.window:
        run_with_window(args)
    else:
        run(args)
    return 0


if __name__ == '__main__':
    sys.exit(main())
