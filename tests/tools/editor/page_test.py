#!/usr/bin/env python3
"""The timeline editor in a real headless Chromium against `beatline edit` on copies of the
example project: a dragged event lands exactly one beat later in project.json, a control point
is added and undone, the preview follows the cursor, and the console stays free of errors; the
music plays from a seek; two pages on one project meet a conflict offer instead of losing an
edit; a broken project.json is overwritten after confirmation; several events move, copy into
another project and change lanes together; the selection follows its event through undo; a
broken shader shows its error without blocking saves; programs, effects, sample and group events
are made from the page; the loop and the markers answer their keys. Leaves a screenshot of the
page in the output folder. With --window, the editor runs with its native window and the page
must follow the window's transport instead, and opens it again once closed. Exits 77 (skipped)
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
import browser  # noqa: E402
from browser import EditorServer, browser_missing, console_errors, start_chromium, stop_chromium  # noqa: E402

SKIPPED = 77
WAIT = 60  # seconds; a bound on failure, not a pause: every wait ends as soon as its condition holds


def read_project(folder):
    with open(os.path.join(folder, 'project.json')) as f:
        return json.load(f)


def event_named(doc, name):
    return next(e for e in doc['events'] if e.get('name') == name)


class Page(browser.Page):
    def __init__(self, driver):
        super().__init__(driver, WAIT)

    def saves(self):
        return int(self.js('return Number(document.body.dataset.saves || 0)'))

    def wait_saved(self, before):
        self.until('return Number(document.body.dataset.saves || 0) > arguments[0] && '
                   'document.body.dataset.saveState === "saved"', 'the edit was not saved', before)

    def wait_synced(self, message='the page did not save its edits'):
        """Until the disk has the page's document and no save is under way."""
        self.until('const s = window.beatlineEditor.sync; return !s.running && !s.held && !s.wanted && '
                   's.savedText === window.beatlineEditor.store.text', message)

    # Where a beat and an event's lane are on the timeline canvas, from the page's own view.
    def timeline_point(self, beat, row):
        return self.js('''
            const ed = window.beatlineEditor, v = ed.view, c = document.getElementById('timeline');
            const r = c.getBoundingClientRect();
            return [150 + (arguments[0] - v.beat0) * v.ppb - r.width / 2,
                    106 + arguments[1] * 22 - v.scrollY + 11 - r.height / 2];''', beat, row)

    def preview_digest(self):
        # The pixels as the page shows them (a canvas copy: the page's policy lets no script
        # fetch its blob: address).
        return self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            const img = document.getElementById('preview');
            const canvas = document.createElement('canvas');
            canvas.width = img.naturalWidth;
            canvas.height = img.naturalHeight;
            canvas.getContext('2d').drawImage(img, 0, 0);
            crypto.subtle.digest('SHA-256', new TextEncoder().encode(canvas.toDataURL()))
              .then((d) => done(img.dataset.beat + ':' + Array.from(new Uint8Array(d)).join(',')));''')


def assert_console_clean(driver, expected=()):
    """No errors in the console but the failed requests a scenario provokes (`expected`: texts
    such as 'status of 412')."""
    errors = [e['message'] for e in console_errors(driver) if not any(x in e['message'] for x in expected)]
    assert not errors, 'errors in the browser console:\n' + '\n'.join(errors)


@contextlib.contextmanager
def served_project(source, command):
    """`command` (the project folder appended) serving a fresh copy of the example."""
    work = tempfile.mkdtemp(prefix='beatline-editor-page-')
    project = os.path.join(work, 'showcase')
    shutil.copytree(os.path.join(source, 'examples', 'showcase'), project)
    server = EditorServer(command + [project])
    try:
        yield project, server
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


def open_page(driver, server):
    page = Page(driver)
    driver.get(server.url)
    page.until('return document.body.dataset.ready === "true"', 'the page did not start')
    return page


@contextlib.contextmanager
def editor_page(source, command):
    """A copy of the example served by `command`, and the page open in Chromium once it has
    started; afterwards the console must be free of errors."""
    with served_project(source, command) as (project, server):
        driver = start_chromium()
        try:
            page = open_page(driver, server)
            yield project, server, driver, page
            assert_console_clean(driver)
        finally:
            stop_chromium(driver)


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
        page.js('''const ed = window.beatlineEditor; ed.selectEvents(ed.doc.events.filter((e) => e.name === "kaleido"));
                   ed.selectedTrack = "spin"; ed.refresh(); ed.seek(30);''')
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


def lane_point(page, name, beat):
    """Where an event's lane shows a beat, by the event's name."""
    row = page.js('return window.beatlineEditor.doc.events.findIndex((e) => e.name === arguments[0])', name)
    assert row >= 0, f'no event "{name}" in the page'
    return page.timeline_point(beat, row)


def leave_page(driver):
    """Moves the tab away; a page with unsaved edits asks first, and the answer is yes."""
    from selenium.common.exceptions import UnexpectedAlertPresentException
    try:
        driver.get('about:blank')
    except UnexpectedAlertPresentException:
        driver.switch_to.alert.accept()
        driver.get('about:blank')
    if driver.current_url != 'about:blank':
        driver.switch_to.alert.accept()


def scenario_seek_plays_audio(args, driver, command):
    """Without the native window the page plays the music itself, from where the cursor was
    sought to: the music's own clock advances from beat 20, not from 0."""
    with served_project(args.source, command) as (project, server):
        page = open_page(driver, server)
        page.until('return document.getElementById("music").readyState >= 1', 'the music did not load')
        seconds = page.js('const ed = window.beatlineEditor; ed.seek(20); ed.play(); return ed.transport.secondsOf(20)')
        page.until('const a = document.getElementById("music"); return !a.paused && a.currentTime > arguments[0] + 0.5',
                   'the music does not play on from the seek', seconds)
        state = page.js('const a = document.getElementById("music"), ed = window.beatlineEditor; '
                        'return [a.currentTime, ed.transport.silent, ed.cursor, a.seekable.length ? a.seekable.end(0) : 0]')
        assert not state[1], 'the page fell back to a silent clock'
        assert seconds < state[0] < seconds + 10, f'music at {state[0]} s after a seek to {seconds} s'
        assert state[3] > seconds, f'the music is seekable only to {state[3]} s'
        page.js('window.beatlineEditor.pause()')
        assert_console_clean(driver)
        leave_page(driver)


def scenario_two_pages(args, driver, command):
    """Two pages on one project both edit: the second save is told the disk moved on, shows
    which events differ, saves nothing until a choice, and keeping both loses neither edit."""
    from selenium.webdriver.common.keys import Keys
    with served_project(args.source, command) as (project, server):
        before = read_project(project)
        title = event_named(before, 'title')['start_beat']
        chime = event_named(before, 'chime-start')['beat']
        first = open_page(driver, server)
        first_tab = driver.current_window_handle
        driver.switch_to.new_window('tab')
        second = open_page(driver, server)
        second_tab = driver.current_window_handle

        def nudge_a_bar(page, name):
            page.js('const ed = window.beatlineEditor; ed.selectEvents(ed.doc.events.filter((e) => e.name === arguments[0]));'
                    'ed.nudge(1, true)', name)

        driver.switch_to.window(first_tab)
        nudge_a_bar(first, 'title')
        first.wait_synced()
        driver.switch_to.window(second_tab)
        nudge_a_bar(second, 'chime-start')
        second.until('return document.body.dataset.conflict === "changed"', 'the second page was not offered a choice')
        offer = driver.find_element('id', 'conflict').text
        assert 'title' in offer and 'chime-start' in offer, f'the offer does not name both events:\n{offer}'
        on_disk = read_project(project)
        assert event_named(on_disk, 'title')['start_beat'] == title + 4, 'the first page\'s edit is not on disk'
        assert event_named(on_disk, 'chime-start')['beat'] == chime, 'the stale save went through'
        # Edits made while the offer is open wait for it as well.
        second.js('window.beatlineEditor.nudge(1, true)')
        assert event_named(read_project(project), 'chime-start')['beat'] == chime, 'a save went past the offer'
        driver.find_element('id', 'conflict-both').click()
        second.wait_synced()
        merged = read_project(project)
        assert event_named(merged, 'title')['start_beat'] == title + 4, 'keeping both lost the first page\'s edit'
        assert event_named(merged, 'chime-start-mine')['beat'] == chime + 8, 'keeping both lost the second page\'s edit'
        assert_console_clean(driver, ['status of 412'])
        leave_page(driver)
        driver.close()
        driver.switch_to.window(first_tab)
        leave_page(driver)


def scenario_broken_project(args, driver, command):
    """project.json truncated on disk: Reload shows the server's reason, and the page's version
    goes over the broken file after one confirmation."""
    with served_project(args.source, command) as (project, server):
        page = open_page(driver, server)
        path = os.path.join(project, 'project.json')
        with open(path) as f:
            text = f.read()
        with open(path, 'w') as f:
            f.write(text[:len(text) // 2])
        page.js('window.beatlineEditor.reload()')
        page.until('return document.body.dataset.conflict === "broken"', 'no offer to overwrite the broken file')
        state = driver.find_element('id', 'save-state').get_attribute('title')
        assert 'reload failed: ' in state and len(state) > len('reload failed: ') + 10, f'no reason shown: {state!r}'
        page.js('const ed = window.beatlineEditor; ed.selectEvents(ed.doc.events.filter((e) => e.name === "title")); ed.nudge(1, false)')
        with open(path) as f:
            assert f.read() == text[:len(text) // 2], 'the broken file was written over without asking'
        driver.find_element('id', 'conflict-mine').click()
        page.wait_synced()
        fixed = read_project(project)
        assert event_named(fixed, 'title')['start_beat'] == event_named(json.loads(text), 'title')['start_beat'] + 0.25
        assert_console_clean(driver, ['status of 412', 'status of 422'])
        leave_page(driver)


def scenario_many_events(args, driver, command):
    """Three events on three lanes, picked with Ctrl+click, move together by a drag and by the
    arrow key, exactly by the step; the lane order follows a dragged lane header and Alt+Up;
    the selection follows its event through the undo of a row before it; the events copy into
    another project at its cursor."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    with served_project(args.source, command) as (project, server):
        page = open_page(driver, server)
        timeline = driver.find_element('id', 'timeline')
        names = ['sky', 'kaleido', 'title']
        starts = {n: event_named(read_project(project), n)['start_beat'] for n in names}
        page.js('window.beatlineEditor.seek(0); window.beatlineEditor.view.ppb = 24; window.beatlineEditor.view.beat0 = -1; '
                'window.beatlineEditor.redraw()')
        for i, name in enumerate(names):
            x, y = lane_point(page, name, starts[name] + 0.5)
            chain = ActionChains(driver).move_to_element_with_offset(timeline, int(x), int(y))
            (chain.click() if i == 0 else chain.key_down(Keys.CONTROL).click().key_up(Keys.CONTROL)).perform()
        assert page.js('return window.beatlineEditor.store.selection.size') == 3, 'Ctrl+click did not pick three events'
        x, y = lane_point(page, 'kaleido', starts['kaleido'] + 0.5)
        ActionChains(driver).move_to_element_with_offset(timeline, int(x), int(y)).click_and_hold() \
            .move_by_offset(12, 0).move_by_offset(12, 0).release().perform()
        page.wait_synced()
        doc = read_project(project)
        assert {n: event_named(doc, n)['start_beat'] - starts[n] for n in names} == dict.fromkeys(names, 1.0), \
            'a drag of one beat did not move all three by one beat'
        ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
        page.wait_synced()
        doc = read_project(project)
        assert {n: event_named(doc, n)['start_beat'] - starts[n] for n in names} == dict.fromkeys(names, 1.25), \
            'the arrow key did not move all three by the snap step'

        # Copy the three, then paste them into another project at its cursor.
        ActionChains(driver).key_down(Keys.CONTROL).send_keys('c').key_up(Keys.CONTROL).perform()
        copied = [e for e in doc['events'] if e['name'] in names]

        # Lane order is draw order: drag the first lane's header below the third, then Alt+Up.
        order = [e['name'] for e in doc['events']]
        _, hy = page.timeline_point(0, 0)
        x0 = int(-timeline.size['width'] / 2 + 40)
        ActionChains(driver).move_to_element_with_offset(timeline, x0, int(hy)).click_and_hold() \
            .move_by_offset(0, 22).move_by_offset(0, 22).release().perform()
        page.wait_synced()
        moved = [e['name'] for e in read_project(project)['events']]
        assert moved == order[1:3] + order[:1] + order[3:], f'dragging the first lane two down gave {moved[:4]}'
        ActionChains(driver).key_down(Keys.ALT).send_keys(Keys.ARROW_UP).key_up(Keys.ALT).perform()
        page.wait_synced()
        back = [e['name'] for e in read_project(project)['events']]
        assert back == order[1:2] + order[:1] + order[2:], f'Alt+Up gave {back[:4]}'

        # Select "title", duplicate the first lane's event (a row before it), undo: still "title".
        page.js('const ed = window.beatlineEditor; ed.selectEvents([ed.doc.events[0]]); ed.duplicate();'
                'ed.selectEvents(ed.doc.events.filter((e) => e.name === "title"));')
        ActionChains(driver).key_down(Keys.CONTROL).send_keys('z').key_up(Keys.CONTROL).perform()
        page.wait_synced()
        assert page.js('return window.beatlineEditor.store.primaryEvent().name') == 'title', \
            'the undo moved the selection to another event'
        ActionChains(driver).send_keys(Keys.DELETE).perform()
        page.wait_synced()
        left = [e['name'] for e in read_project(project)['events']]
        assert 'title' not in left and len(left) == len(order) - 1, f'Delete after the undo removed the wrong event: {left}'
        assert_console_clean(driver)
        leave_page(driver)

    with served_project(args.source, command) as (other, server):
        page = open_page(driver, server)
        before = read_project(other)
        page.js('window.beatlineEditor.seek(40)')
        ActionChains(driver).move_to_element(driver.find_element('id', 'timeline')).perform()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys('v').key_up(Keys.CONTROL).perform()
        page.wait_synced()
        pasted = read_project(other)['events'][len(before['events']):]
        earliest = min(e['start_beat'] for e in copied)
        assert [e['name'] for e in pasted] == [e['name'] + '-2' for e in copied], f'pasted {[e["name"] for e in pasted]}'
        assert [e['start_beat'] for e in pasted] == [e['start_beat'] - earliest + 40 for e in copied]
        assert [e['effect'] for e in pasted] == [e['effect'] for e in copied]
        assert_console_clean(driver)
        leave_page(driver)


def scenario_broken_shader(args, driver, command):
    """A shader broken in another editor: the compiler's message, with its file and line, shows
    in the page, and saving the project goes on."""
    with served_project(args.source, command) as (project, server):
        page = open_page(driver, server)
        program = event_named(read_project(project), 'kaleido')['effect']
        effect = next(e for e in read_project(project)['effects'] if e['name'] == program)
        shader = os.path.join(project, effect['program'])
        with open(shader, 'a') as f:
            f.write('\nthis is not glsl;\n')
        page.until('return Number(document.body.dataset.compileErrors || 0) > 0', 'the compile error did not reach the page')
        shown = driver.find_element('id', 'messages').text
        assert os.path.basename(effect['program']) in shown and ':' in shown, f'no file and line in:\n{shown}'
        page.js('const ed = window.beatlineEditor; ed.selectEvents(ed.doc.events.filter((e) => e.name === "kaleido")); ed.nudge(1, false)')
        page.wait_synced()
        assert_console_clean(driver)
        leave_page(driver)


def scenario_made_in_forms(args, driver, command):
    """A program and an effect made from the production's forms, a sample event at the cursor
    and a group of two events picked by the mouse, each as project.json then holds it."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
    with served_project(args.source, command) as (project, server):
        page = open_page(driver, server)
        before = read_project(project)
        vertex = before['shaders'][0]['vertex_shader_filename']
        fragment = 'resources/shaders/made.frag'
        with open(os.path.join(project, fragment), 'w') as f:
            f.write('#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0, 0.5, 0.0, 1.0); }\n')

        def production_form():
            ActionChains(driver).move_to_element(driver.find_element('id', 'timeline')).perform()
            ActionChains(driver).send_keys(Keys.ESCAPE).perform()
            page.until('return !!document.getElementById("new-program-name")', 'no form to make a program')

        production_form()
        driver.find_element('id', 'new-program-name').send_keys(fragment + Keys.ENTER)
        page.wait_synced()
        made = [p for p in read_project(project)['shaders'] if p['fragment_shader_filename'] == fragment]
        assert made == [{'fragment_shader_filename': fragment, 'uniform_defs': [], 'vertex_shader_filename': vertex}], \
            f'the program as saved: {made}'
        page.until('return !!document.getElementById("program-fragment_shader_filename")',
                   'the new program\'s form did not open')

        production_form()
        driver.find_element('id', 'new-effect-name').send_keys('made')
        Select(driver.find_element('id', 'new-effect-program')).select_by_value(fragment)
        driver.find_element('css selector', '#new-effect-name ~ button[type=submit]').click()
        page.wait_synced()
        effects = [e for e in read_project(project)['effects'] if e['name'] == 'made']
        assert len(effects) == 1 and effects[0]['program'] == fragment, f'the effect as saved: {effects}'
        page.until('return document.querySelectorAll("#messages .message.error").length === 0 && '
                   'Number(document.body.dataset.compileErrors || 0) === 0', 'the new program or effect brought errors')

        page.js('window.beatlineEditor.seek(13.1)')
        driver.find_element('id', 'new-sample').click()
        page.wait_synced()
        events = read_project(project)['events']
        sample = events[-1]
        assert len(events) == len(before['events']) + 1 and sample['type'] == 2, f'no sample event: {sample}'
        assert sample['beat'] == page.js('return window.beatlineEditor.snapBeat(13.1)') and \
            sample['audio_sample'] == before['audio_samples'][0]['name'], f'the sample event: {sample}'

        # Two events by the mouse (a click, a Ctrl+click), grouped into a group event spanning them.
        timeline = driver.find_element('id', 'timeline')
        page.js('const ed = window.beatlineEditor; ed.view.ppb = 12; ed.view.beat0 = -1; ed.redraw()')
        members = ['sky', 'title']
        for i, name in enumerate(members):
            x, y = lane_point(page, name, event_named(before, name)['start_beat'] + 0.5)
            chain = ActionChains(driver).move_to_element_with_offset(timeline, int(x), int(y))
            (chain.click() if i == 0 else chain.key_down(Keys.CONTROL).click().key_up(Keys.CONTROL)).perform()
        driver.find_element('id', 'new-group').click()
        page.wait_synced()
        doc = read_project(project)
        group = doc['events'][-1]
        assert group['type'] == 3 and doc['event_groups'][-1] == {'events': members, 'name': group['group']}, \
            f'the group event {group} and its group {doc["event_groups"][-1:]}'
        spans = [event_named(before, n) for n in members]
        assert group['start_beat'] == min(e['start_beat'] for e in spans) and \
            group['end_beat'] == max(e['end_beat'] for e in spans), f'the group event spans {group}'
        assert page.js('return window.beatlineEditor.store.primaryEvent().name') == group['name'], \
            'the new group event is not selected'
        assert_console_clean(driver)
        leave_page(driver)


def scenario_loop_and_markers(args, driver, command):
    """Shift+drag on the ruler from beat 4 to 8 sets the loop and loops; L turns it off and on
    again; played, the cursor wraps at the loop's end without passing it. K sets and removes
    markers at the cursor, saved in project.json; ] and [ jump between them."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    with served_project(args.source, command) as (project, server):
        page = open_page(driver, server)
        timeline = driver.find_element('id', 'timeline')
        page.js('const ed = window.beatlineEditor; ed.view.ppb = 24; ed.view.beat0 = -1; ed.redraw()')
        ruler_y = int(13 - timeline.size['height'] / 2)
        x4, _ = page.timeline_point(4, 0)
        x8, _ = page.timeline_point(8, 0)
        half = int((x8 - x4) / 2)
        ActionChains(driver).move_to_element_with_offset(timeline, int(x4), ruler_y).key_down(Keys.SHIFT) \
            .click_and_hold().move_by_offset(half, 0).move_by_offset(int(x8) - int(x4) - half, 0) \
            .release().key_up(Keys.SHIFT).perform()
        loop = 'return [window.beatlineEditor.transport.loop, document.body.dataset.looping]'
        assert page.js(loop) == [[4, 8], 'true'], f'Shift+drag from 4 to 8 gave {page.js(loop)}'
        ActionChains(driver).send_keys('l').perform()
        assert page.js(loop) == [None, 'false'], f'L did not turn the loop off: {page.js(loop)}'
        ActionChains(driver).send_keys('l').perform()
        assert page.js(loop) == [[4, 8], 'true'], f'L did not loop the range again: {page.js(loop)}'

        # Played: every animation frame's cursor stays inside the loop, and it comes round.
        page.js('const ed = window.beatlineEditor; window.loopSeen = { max: 0, wraps: 0, last: 0 };'
                'const watch = () => { const c = ed.cursor, s = window.loopSeen;'
                '  if (c < s.last - 1) s.wraps++; s.max = Math.max(s.max, c); s.last = c;'
                '  if (ed.transport.playing) requestAnimationFrame(watch); };'
                'ed.seek(6); ed.play(); requestAnimationFrame(watch);')
        page.until('return window.loopSeen.wraps >= 2', 'the cursor did not come round the loop twice')
        page.js('window.beatlineEditor.pause()')
        seen = page.js('return window.loopSeen')
        assert seen['max'] < 8, f'the cursor reached beat {seen["max"]} inside a loop ending at 8'

        def markers():
            return [(m['beat'], m['name']) for m in read_project(project).get('editor', {}).get('markers', [])]

        for beat in (12, 20):
            page.js('window.beatlineEditor.seek(arguments[0])', beat)
            saves = page.saves()
            ActionChains(driver).send_keys('k').perform()
            page.wait_saved(saves)
        assert markers() == [(12, 'marker 1'), (20, 'marker 2')], f'markers after K at 12 and 20: {markers()}'
        page.js('window.beatlineEditor.seek(0)')
        for key, beat in ((']', 12), (']', 20), (']', 20), ('[', 12)):
            ActionChains(driver).send_keys(key).perform()
            cursor = page.js('return window.beatlineEditor.cursor')
            assert cursor == beat, f'{key} took the cursor to {cursor}, not to the marker at {beat}'
        saves = page.saves()
        ActionChains(driver).send_keys('k').perform()
        page.wait_saved(saves)
        assert markers() == [(20, 'marker 2')], f'K on the marker at 12 left {markers()}'
        assert_console_clean(driver)
        leave_page(driver)


# Each scenario, and what it needs of the editor's HTTP interface.
SCENARIOS = {
    'seek-audio': (scenario_seek_plays_audio, 'ranges'),
    'two-pages': (scenario_two_pages, 'versions'),
    'broken-project': (scenario_broken_project, 'versions'),
    'many-events': (scenario_many_events, None),
    'broken-shader': (scenario_broken_shader, 'compile results'),
    'made-in-forms': (scenario_made_in_forms, None),
    'loop-and-markers': (scenario_loop_and_markers, None),
}


def server_offers(source, command):
    """Which parts of the interface the editor serves: versions (an ETag on the project), ranges
    (206 for a Range of the music), compile results (programs in the status)."""
    import urllib.request
    with served_project(source, command) as (_, server):
        url, token = server.url.split('/?token=')

        def get(path, headers={}):
            request = urllib.request.Request(url + path, headers={'Authorization': 'Bearer ' + token, **headers})
            with urllib.request.urlopen(request, timeout=WAIT) as answer:
                return answer.status, answer.headers, answer.read()
        offers = set()
        if get('/api/project')[1].get('ETag'):
            offers.add('versions')
        if get('/api/music', {'Range': 'bytes=0-99'})[0] == 206:
            offers.add('ranges')
        if 'programs' in json.loads(get('/api/status')[2]):
            offers.add('compile results')
        return offers


def run_scenarios(args):
    command = args.server if args.server else [args.beatline, 'edit', '--port', '0', '--no-window']
    offers = server_offers(args.source, command)
    driver = start_chromium()
    try:
        for name, (scenario, needs) in SCENARIOS.items():
            if args.only and name not in args.only:
                continue
            if needs and needs not in offers:
                print(f'editor page: {name}: left out, the editor serves no {needs} yet')
                continue
            scenario(args, driver, command)
            print(f'editor page: {name}: as expected')
    finally:
        stop_chromium(driver)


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
    transport, and its cursor shows the window's beat. Closed, the window opens again from the
    page."""
    from selenium.webdriver.support.ui import WebDriverWait

    with editor_page(args.source, [args.beatline, 'edit', '--port', '0']) as (project, server, driver, page):
        assert transport_of(server)['window'], 'no native window (is there a display?)\n' + ''.join(server.output)
        page.until('return window.beatlineEditor.transport.windowOpen === true', 'the page does not know the window is open')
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

        # Closed by its user (Escape in it), the window opens again from the page's button, and
        # the page leaves the music to it again.
        import subprocess
        found = subprocess.run(['xdotool', 'search', '--sync', '--name', 'beatline edit'], capture_output=True,
                               text=True, timeout=WAIT).stdout.split()
        assert found, 'the native window is not found by its title'
        subprocess.run(['xdotool', 'windowfocus', found[0], 'sleep', '0.3', 'key', 'Escape'], timeout=WAIT)
        server_until(lambda t: not t['window'], 'Escape did not close the window')
        page.until('return !document.getElementById("open-window").hidden', 'the page offers no button to open the window')
        driver.find_element('id', 'open-window').click()
        server_until(lambda t: t['window'], 'the window did not open again')
        page.until('return window.beatlineEditor.transport.windowOpen === true && document.getElementById("open-window").hidden',
                   'the page does not know the window is open again')
        page.js('const ed = window.beatlineEditor; ed.setLoop(null); ed.seek(30); ed.play()')
        server_until(lambda t: t['playing'] and t['beat'] > 30.5, 'the reopened window does not play')
        assert page.js('return document.getElementById("music").paused'), 'the page plays the music beside the window'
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
    parser.add_argument('--only', nargs='+', help='run only these scenarios: ' + ', '.join(SCENARIOS) + ', basics')
    args = parser.parse_args()
    missing = browser_missing()
    if missing:
        print('skipped: ' + missing)
        return SKIPPED
    if args.window:
        run_with_window(args)
        return 0
    if not args.only or 'basics' in args.only:
        run(args)
    run_scenarios(args)
    return 0


if __name__ == '__main__':
    sys.exit(main())
