"""Runs `beatline edit` (or any command that prints the editor's address) and drives the page in
headless Chromium through Selenium."""
import contextlib
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'


def browser_missing():
    """Why the browser tests cannot run here, or None."""
    if not os.path.exists(CHROMIUM) or not os.path.exists(CHROMEDRIVER):
        return 'chromium or chromium-driver is not installed'
    try:
        import selenium  # noqa: F401
    except ImportError:
        return 'python3-selenium is not installed'
    return None


class EditorServer:
    """The editor tool as a child process; `url` is the address it printed."""

    def __init__(self, command, timeout=60):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = queue.Queue()
        self.output = []

        def read():
            for line in self.process.stdout:
                self.output.append(line)
                lines.put(line)
            lines.put(None)

        threading.Thread(target=read, daemon=True).start()
        self.url = None
        while self.url is None:
            line = lines.get(timeout=timeout)
            if line is None:
                raise RuntimeError('the editor exited before printing its address:\n' + ''.join(self.output))
            match = re.match(r'Editor: (http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+)\s*$', line)
            if match:
                self.url = match.group(1)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Page:
    """A page in the driver, with its scripts run and waited for; every wait ends as soon as its
    condition holds, or fails after `wait_seconds`."""

    def __init__(self, driver, wait_seconds):
        from selenium.webdriver.support.ui import WebDriverWait
        self.driver = driver
        self.wait = WebDriverWait(driver, wait_seconds, poll_frequency=0.05)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def until(self, script, message, *args):
        self.wait.until(lambda d: d.execute_script(script, *args), message)


def start_chromium(width=1600, height=1000, extra_flags=(), autoplay=True):
    """Headless Chromium under Selenium. `extra_flags` adds command-line flags; without
    `autoplay` the browser holds sound back until the page gets a click, as a viewer's does."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix='beatline-chromium-')
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    flags = ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             f'--window-size={width},{height}', f'--user-data-dir={profile}', *extra_flags]
    if autoplay:
        flags.append('--autoplay-policy=no-user-gesture-required')
    for flag in flags:
        options.add_argument(flag)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.beatline_profile = profile
    return driver


def stop_chromium(driver):
    try:
        driver.quit()
    finally:
        shutil.rmtree(driver.beatline_profile, ignore_errors=True)


def console_errors(driver):
    return [entry for entry in driver.get_log('browser') if entry['level'] == 'SEVERE']


@contextlib.contextmanager
def editor_in_chromium(command, width=1600, height=1000, script_timeout=600):
    """The editor started by `command` and its page open in headless Chromium, once the page is
    ready; both end afterwards."""
    from selenium.webdriver.support.ui import WebDriverWait
    server = EditorServer(command)
    driver = start_chromium(width, height)
    try:
        driver.set_script_timeout(script_timeout)
        driver.get(server.url)
        WebDriverWait(driver, 120, poll_frequency=0.05).until(
            lambda d: d.execute_script('return document.body.dataset.ready === "true"'))
        yield server, driver
    finally:
        stop_chromium(driver)
        server.stop()
