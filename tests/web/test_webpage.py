#!/usr/bin/python3
"""The receiver page in a real browser: Debian's chromium, headless, driven
by chromedriver through python3-selenium, against the built program under
Xvfb with the receiver simulator on a pseudo-terminal. The page is driven by
the accessible names of its controls, as a person with a screen reader
would; what reaches the receiver is read from the simulator's log.

Usage: test_webpage.py MAREND_EXE RECEIVER_SIM
"""

import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

MAREND, SIM = sys.argv[1], sys.argv[2]
WAIT = 30  # generous: a loaded two-core machine
OPERATOR = 'op secret 7'
LISTENER = 'ear only'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(predicate, what, timeout=WAIT):
    """Polls predicate (a read of a log or the page) until it holds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('timed out waiting for ' + what)


class Program:
    """The built program with its files in a folder of its own, a receiver
    simulator and an X server; with rig_port, Hamlib's network model 2 to a
    rigctld on that port is its receiver instead of the simulator."""

    def __init__(self, rig_port=None):
        self.dir = tempfile.mkdtemp(prefix='marend-web-')
        self.exe = os.path.join(self.dir, 'marend')
        shutil.copy(MAREND, self.exe)
        self.port = free_port()
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, 'config'),
                        QT_QPA_PLATFORM='xcb', LC_ALL='C')
        self.display = self.start_x()
        self.env['DISPLAY'] = self.display
        self.link = os.path.join(self.dir, 'tty')
        self.sim_log = os.path.join(self.dir, 'sim.log')
        self.sim = subprocess.Popen([SIM, '--link', self.link, '--log', self.sim_log])
        wait_for(lambda: os.path.exists(self.link), 'the simulator')
        os.makedirs(os.path.join(self.dir, 'config', 'MAREND'))
        with open(os.path.join(self.dir, 'config', 'MAREND', 'MAREND.conf'), 'w') as conf:
            conf.write('[Ports]\nCOM1=%s\n' % self.link)
            if rig_port:
                conf.write('[Communication]\nRECEIVER=2\nRIG_PATH=127.0.0.1:%d\n' % rig_port)
        for role, password in (('operator', OPERATOR), ('listener', LISTENER)):
            done = subprocess.run([self.exe, '--web-password', role], input=password + '\n',
                                  env=self.env, capture_output=True, text=True, timeout=WAIT)
            assert done.returncode == 0, done.stderr
        self.stations = self.make_stations()
        with open(os.path.join(self.dir, 'VELM.INI'), 'w') as ini:
            ini.write('[MAREND]\nFRQ=15000\nWEB_PORT=%d\n' % self.port)
            ini.write('[QUICK KEY]\nQUICK_TXT0=Radio Quick\nQUICK_NR0=%d\n' % self.stations['Radio Quick'])
        self.process = None

    def start_x(self):
        number = 200 + os.getpid() % 300
        while os.path.exists('/tmp/.X%d-lock' % number):
            number += 1
        display = ':%d' % number
        self.xvfb = subprocess.Popen(['Xvfb', display, '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                                     stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(['xdpyinfo'], env=dict(os.environ, DISPLAY=display),
                                        capture_output=True).returncode == 0, 'Xvfb')
        return display

    def make_stations(self):
        db = sqlite3.connect(os.path.join(self.dir, 'VELM.MDB'))
        db.execute('CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, '
                   'FREQUENCY REAL, COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, '
                   'RF_GAIN TEXT, SQUELCH TEXT, NOISE_BLANKER TEXT, DATE TEXT)')
        numbers = {}
        for name, khz in (('Radio Quick', 6070.0), ('Searched Voice', 7325.5)):
            numbers[name] = db.execute('INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, DATE) VALUES (?, ?, ?, ?)',
                                       (name, khz, 'XX', '2026-01-01')).lastrowid
        db.commit()
        db.close()
        return numbers

    def start(self):
        with open(os.path.join(self.dir, 'marend.err'), 'a') as stderr:
            self.process = subprocess.Popen([self.exe], env=self.env, stderr=stderr)
        wait_for(lambda: self.serving(), 'the page to be served')

    def serving(self):
        try:
            with socket.create_connection(('127.0.0.1', self.port), timeout=1):
                return True
        except OSError:
            return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(WAIT)
        self.process = None

    def sent(self):
        """The kHz of every frequency command the simulator received."""
        try:
            with open(self.sim_log) as log:
                return [line.rstrip('\n').split(' ')[7] for line in log if line.startswith('FRQ ')]
        except FileNotFoundError:
            return []

    def tune_in_window(self, khz):
        window = wait_for(lambda: subprocess.run(
            ['xdotool', 'search', '--onlyvisible', '--name', '^MAREND V7712$'], env=self.env,
            capture_output=True, text=True).stdout.split(), 'the window')[0]
        subprocess.run(['xdotool', 'mousemove', '--window', window, '98', '38', 'click', '1'], env=self.env)
        subprocess.run(['xdotool', 'type', '--delay', '40', khz], env=self.env)
        subprocess.run(['xdotool', 'key', 'Return'], env=self.env)

    def close(self):
        self.stop()
        self.sim.terminate()
        self.sim.wait(WAIT)
        self.xvfb.terminate()
        self.xvfb.wait(WAIT)
        shutil.rmtree(self.dir, ignore_errors=True)


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ('--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--user-data-dir=' + tempfile.mkdtemp(prefix='marend-chromium-'), '--window-size=360,2000'):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


class Page:
    """One browser window on the page, driven by accessible names."""

    def __init__(self, program):
        self.program = program
        self.driver = browser()
        self.driver.implicitly_wait(0)

    def open(self):
        self.driver.get('http://127.0.0.1:%d/' % self.program.port)

    def named(self, name):
        """The control whose accessible name (its label) is name."""
        def find():
            try:
                for tag in ('input', 'button', 'select', 'output'):
                    for element in self.driver.find_elements(By.TAG_NAME, tag):
                        if element.accessible_name == name:
                            return element
            except WebDriverException:
                pass   # the page is being replaced
            return None
        return wait_for(find, 'a control named ' + name)

    def text(self, element_id):
        try:
            return self.driver.find_element(By.ID, element_id).text
        except WebDriverException:
            return ''   # not there (yet): the page is being replaced

    def wait_text(self, element_id, expected):
        wait_for(lambda: self.text(element_id) == expected,
                 '%s to read %r (reads %r)' % (element_id, expected, self.text(element_id)))

    def log_in(self, password):
        self.open()
        field = self.named('Password')
        field.clear()
        field.send_keys(password)
        self.named('Log in').click()

    def view_as(self, width, scale):
        """Lays the page out in a viewport width CSS pixels wide at scale
        device pixels each: 200 % zoom of a window is its half width at 2."""
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': 900, 'deviceScaleFactor': scale, 'mobile': False})
        wait_for(lambda: self.driver.execute_script('return window.innerWidth') == width, 'the new viewport')

    def layout_faults(self):
        """What keeps an operator from seeing or reaching a control: the body
        scrolls sideways, a control sticks out of the viewport or overlaps
        another, or has no accessible name."""
        faults = self.driver.execute_script(LAYOUT_FAULTS)
        for element in self.driver.execute_script(VISIBLE_CONTROLS):
            if not element.accessible_name.strip():
                faults.append('no accessible name: ' + element.get_attribute('outerHTML')[:80])
        return faults

    def close(self):
        self.driver.quit()


# Every control an operator may use, as laid out now (hidden ones aside).
VISIBLE_CONTROLS = """
return [...document.querySelectorAll('input, button, select, output, [tabindex]')]
  .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
"""

LAYOUT_FAULTS = """
const faults = [];
const width = document.documentElement.clientWidth;
if (document.documentElement.scrollWidth > width)
  faults.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} > ${width} px`);
const controls = [...document.querySelectorAll('input, button, select, output, [tabindex]')]
  .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
const name = (e) => e.id || e.textContent.trim().slice(0, 30) || e.outerHTML.slice(0, 60);
const boxes = controls.map((e) => [e, e.getBoundingClientRect()]);
for (const [e, r] of boxes) {
  if (r.left < -0.5 || r.right > width + 0.5)
    faults.push(`${name(e)} sticks out: ${r.left.toFixed(1)}..${r.right.toFixed(1)} of ${width} px`);
}
for (let i = 0; i < boxes.length; ++i) {
  for (let j = i + 1; j < boxes.length; ++j) {
    const [a, ra] = boxes[i], [b, rb] = boxes[j];
    const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
    const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
    if (w > 1 && h > 1 && !a.contains(b) && !b.contains(a))
      faults.push(`${name(a)} overlaps ${name(b)}`);
  }
}
return faults;
"""


class WebPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = Program()
        cls.program.start()

    @classmethod
    def tearDownClass(cls):
        cls.program.close()

    def setUp(self):
        self.pages = []

    def tearDown(self):
        for page in self.pages:
            page.close()

    def page(self):
        page = Page(self.program)
        self.pages.append(page)
        return page

    def test_1_wrong_password_and_listener(self):
        page = self.page()
        page.log_in('not it')
        wait_for(lambda: 'Wrong password' in page.text('login-message'), 'the refusal')
        page.log_in(LISTENER)
        page.wait_text('frequency', '15000.00')
        self.assertFalse(page.named('Frequency (kHz)').is_enabled())
        self.assertFalse(page.named('Start scan').is_enabled())
        # A hidden control is not in the accessibility tree: no name to find.
        self.assertFalse(page.driver.find_element(By.ID, 'take-control').is_displayed())
        # A forged command from the page's own origin is refused and shown.
        page.driver.execute_script(
            "const s = new WebSocket(`ws://${location.host}/ws`);"
            "s.onopen = () => s.send(JSON.stringify({type: 'tune', kHz: '9400'}));"
            "s.onmessage = (e) => { const m = JSON.parse(e.data);"
            "  if (m.type === 'error') document.getElementById('message').textContent = m.message; };")
        wait_for(lambda: 'not allowed for a listener' in page.text('message'), 'the refusal of a forged tune')
        self.assertNotIn('9400.00', self.program.sent())

    def test_2_operator_tunes_and_pages_follow(self):
        operator, listener = self.page(), self.page()
        operator.log_in(OPERATOR)
        listener.log_in(LISTENER)
        operator.named('Take control').click()
        field = operator.named('Frequency (kHz)')
        wait_for(field.is_enabled, 'control')
        field.clear()
        field.send_keys('9400,5' + Keys.ENTER)
        wait_for(lambda: '9400.50' in self.program.sent(), 'the simulator to receive 9400.50')
        for page in (operator, listener):
            page.wait_text('frequency', '9400.50')
        listener.wait_text('last-change', 'Last change: a page')
        # A rejected entry says why and shows the tuned frequency again.
        field.clear()
        field.send_keys('5' + Keys.ENTER)
        wait_for(lambda: 'refused' in operator.text('tune-error'), 'the refusal')
        wait_for(lambda: field.get_attribute('value') == '9400.50', 'the tuned frequency restored')
        # A tune in the window reaches both pages.
        self.program.tune_in_window('11250')
        for page in (operator, listener):
            page.wait_text('frequency', '11250.00')
        listener.wait_text('last-change', 'Last change: the window')
        # Step up by the 1 kHz preset.
        operator.named('Step up').click()
        wait_for(lambda: '11251.00' in self.program.sent(), 'the step')
        listener.wait_text('frequency', '11251.00')

    def test_3_scan_recall_and_log_out(self):
        operator = self.page()
        operator.log_in(OPERATOR)
        operator.named('Take control').click()
        for name, value in (('From (kHz)', '12000'), ('To (kHz)', '12003'), ('Step (kHz)', '1'),
                            ('Dwell (ms)', '200')):
            field = operator.named(name)
            wait_for(field.is_enabled, 'control')
            field.clear()
            field.send_keys(value)
        if not operator.named('Loop').is_selected():
            operator.named('Loop').click()
        operator.named('Start scan').click()
        wait_for(lambda: operator.text('scan-state').startswith('Scan runs'), 'the scan to run')
        wait_for(lambda: {'12000.00', '12003.00'} <= set(self.program.sent()), 'a pass of the scan')
        operator.named('Stop').click()
        operator.wait_text('scan-state', 'No scan runs')
        # A quick key.
        quick = operator.named('Quick key 1: Radio Quick')
        wait_for(quick.is_enabled, 'the quick key')
        quick.click()
        wait_for(lambda: self.program.sent()[-1] == '6070.00', 'the quick key recall')
        operator.wait_text('station', 'Radio Quick')
        # A search result, recalled with Enter.
        name = operator.named('Name')
        name.send_keys('voice')
        operator.named('Search').click()
        row = wait_for(lambda: operator.driver.find_elements(By.CSS_SELECTOR, '#search-result tbody tr'), 'a result')
        self.assertEqual(len(row), 1)
        row[0].send_keys(Keys.ENTER)
        wait_for(lambda: self.program.sent()[-1] == '7325.50', 'the search result recall')
        operator.wait_text('station', 'Searched Voice')
        operator.named('Log out').click()
        operator.named('Password')

    def test_3b_phone_width_and_zoom(self):
        page = self.page()
        page.log_in(OPERATOR)
        page.named('Take control').click()
        wait_for(page.named('Frequency (kHz)').is_enabled, 'control')
        wait_for(lambda: len(page.driver.find_elements(By.CSS_SELECTOR, '#quick-keys button')) == 63, 'the quick keys')
        # A phone (360 CSS px), and 200 % zoom of a 1024 px window.
        for width, scale in ((360, 1), (512, 2)):
            with self.subTest(width=width, scale=scale):
                page.view_as(width, scale)
                self.assertEqual(page.layout_faults(), [])
        page.named('Release control').click()

    def test_4_restarted_program_asks_for_log_in(self):
        page = self.page()
        page.log_in(LISTENER)
        page.wait_text('connection', 'Connected')
        self.program.stop()
        wait_for(lambda: 'lost' in page.text('connection'), 'the page to say the program is gone')
        self.program.start()
        page.named('Password')

    def logged(self):
        """The reception log's entries as the program wrote them."""
        db = sqlite3.connect(os.path.join(self.program.dir, 'VELM.MDB'))
        try:
            return db.execute('SELECT START_UTC, FREQUENCY, STATION, SINPO, REMARKS, SOURCE, NO_SCHEDULE, RECEIVER '
                              'FROM LOG ORDER BY Number').fetchall()
        except sqlite3.OperationalError:
            return []   # no log yet
        finally:
            db.close()

    def test_log_from_the_page(self):
        operator, listener = self.page(), self.page()
        operator.log_in(OPERATOR)
        listener.log_in(LISTENER)
        listener.wait_text('connection', 'Connected')
        # A listener has no Log, and a forged save is refused.
        self.assertFalse(listener.driver.find_element(By.ID, 'log-button').is_displayed())
        listener.driver.execute_script(
            "const s = new WebSocket(`ws://${location.host}/ws`);"
            "s.onopen = () => s.send(JSON.stringify({type: 'logSave', line: -1, utc: '2026-12-13 15:24:13',"
            "  end: '', frequency: '9420', mode: '', station: 'Forged', country: '', language: '', target: '',"
            "  site: '', sinpo: '', signal: '', remarks: ''}));"
            "s.onmessage = (e) => { const m = JSON.parse(e.data);"
            "  if (m.type === 'error') document.getElementById('message').textContent = m.message; };")
        wait_for(lambda: 'not allowed for a listener' in listener.text('message'), 'the refusal of a forged save')
        before = len(self.logged())

        operator.named('Take control').click()
        field = operator.named('Frequency (kHz)')
        wait_for(field.is_enabled, 'control')
        field.clear()
        field.send_keys('9420' + Keys.ENTER)
        wait_for(lambda: self.program.sent()[-1:] == ['9420.00'], 'the simulator to receive 9420.00')
        started = time.strftime('%Y-%m-%d %H:%M', time.gmtime())
        operator.named('Log').click()
        dialog = operator.driver.find_element(By.ID, 'log-dialog')
        wait_for(dialog.is_displayed, 'the log entry form')
        self.assertEqual(operator.text('log-title'), 'Log entry')
        utc = operator.named('UTC').get_attribute('value')
        self.assertRegex(utc, r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$')
        self.assertGreaterEqual(utc[:16], started)
        # The form's field of that name (the tuning field comes first).
        self.assertEqual(operator.driver.find_element(By.ID, 'log-frequency').accessible_name, 'Frequency (kHz)')
        self.assertEqual(operator.driver.find_element(By.ID, 'log-frequency').get_attribute('value'), '9420.00')
        operator.wait_text('log-hint', 'no schedule line')
        operator.named('Station').send_keys('Page Voice')
        operator.named('Remarks').send_keys('heard from the browser')
        sinpo = operator.named('SINPO')
        # As typed: a wrong character says why at once.
        sinpo.send_keys('4x')
        operator.wait_text('log-reason', '"x" is not a digit: SINPO and SIO are digits 1 to 5')
        sinpo.send_keys(Keys.BACKSPACE, Keys.BACKSPACE, '4434', Keys.ENTER)
        operator.wait_text('log-reason', 'SINPO: 4 digits: SINPO has five, SIO three')
        self.assertTrue(dialog.is_displayed())
        self.assertEqual(len(self.logged()), before)
        sinpo.send_keys('4' + Keys.ENTER)
        wait_for(lambda: not dialog.is_displayed(), 'the form to close')
        wait_for(lambda: 'saved' in operator.text('message'), 'the save to be confirmed')
        entries = wait_for(lambda: self.logged()[before:], 'the entry in the log')
        self.assertEqual(len(entries), 1)
        start, khz, station, report, remarks, source, no_schedule, receiver = entries[0]
        self.assertEqual(start, utc.replace(' ', 'T') + 'Z')
        self.assertEqual((khz, station, report, remarks, source, no_schedule, receiver),
                         (9420.0, 'Page Voice', '44344', 'heard from the browser', 'typed', 1, 'built-in'))
        # Escape cancels: nothing more is logged.
        operator.named('Log').click()
        wait_for(dialog.is_displayed, 'the log entry form again')
        operator.named('SINPO').send_keys('55555' + Keys.ESCAPE)
        wait_for(lambda: not dialog.is_displayed(), 'Escape to close the form')
        self.assertEqual(len(self.logged()), before + 1)


class Rigctld:
    """Debian's rigctld with Hamlib's dummy receiver on a free loopback port."""

    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen(['rigctld', '-m', '1', '-T', '127.0.0.1', '-t', str(self.port)])

        def listening():
            try:
                with socket.create_connection(('127.0.0.1', self.port), timeout=1):
                    return True
            except OSError:
                return False
        wait_for(listening, 'rigctld')

    def move(self, hz):
        """Turns the dummy's knob from outside, as another program does."""
        subprocess.run(['rigctl', '-m', '2', '-r', '127.0.0.1:%d' % self.port, 'F', str(hz)],
                       check=True, timeout=WAIT)

    def close(self):
        self.process.terminate()
        self.process.wait(WAIT)


class HamlibPageTest(unittest.TestCase):
    """The program following Hamlib's dummy behind rigctld (model 2)."""

    @classmethod
    def setUpClass(cls):
        cls.rig = Rigctld()
        cls.program = Program(rig_port=cls.rig.port)
        cls.program.start()

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.rig.close()

    def test_receiver_knob_reaches_two_pages(self):
        pages = [Page(self.program), Page(self.program)]
        try:
            pages[0].log_in(OPERATOR)
            pages[1].log_in(LISTENER)
            for page in pages:
                page.wait_text('connection', 'Connected')
            for hz, shown in ((7123000, '7123.00'), (9650500, '9650.50')):
                self.rig.move(hz)
                for page in pages:
                    page.wait_text('frequency', shown)
                    page.wait_text('last-change', "Last change: the receiver's own knob")
        finally:
            for page in pages:
                page.close()


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
