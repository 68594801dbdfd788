#!/usr/bin/python3
"""Page load to the frequency shown, in a real browser: Debian's chromium,
headless (as tests/web/test_webpage.py starts it), driven by chromedriver
through python3-selenium, against a running program on the loopback.

The figure is read from the browser's own clock: a script handed to the
browser before each load (not part of the page, so its Content-Security-
Policy is untouched) notes performance.now(), counted from the start of the
navigation, when the frequency display first reads the expected text.

Usage: webpageload.py PORT PASSWORD EXPECTED_TEXT ROUNDS
Prints one line per load: "shown_ms <ms> loaded_ms <ms>".
"""

import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

PORT, PASSWORD, EXPECTED, ROUNDS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
WAIT = 30

WATCH = """
window.__shownMs = null;
const expected = %r;
const look = () => {
  const display = document.getElementById('frequency');
  if (window.__shownMs === null && display && display.textContent === expected)
    window.__shownMs = performance.now();
};
new MutationObserver(look).observe(document, {subtree: true, childList: true, characterData: true});
""" % EXPECTED


def wait_for(predicate, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        value = predicate()
        if value is not None and value is not False:
            return value
        time.sleep(0.01)
    raise SystemExit('webpageload: timed out waiting for ' + what)


def main():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ('--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--user-data-dir=' + tempfile.mkdtemp(prefix='marend-bench-chromium-'),
                     '--window-size=1024,768'):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    try:
        url = 'http://127.0.0.1:%s/' % PORT
        driver.get(url)
        field = wait_for(lambda: driver.find_elements('css selector', 'input[name=password]'), 'the log-in')[0]
        field.send_keys(PASSWORD)
        driver.find_element('css selector', 'button[type=submit]').click()
        wait_for(lambda: driver.find_elements('id', 'frequency'), 'the page after the log-in')
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': WATCH})
        for _ in range(ROUNDS):
            driver.get(url)
            shown = wait_for(lambda: driver.execute_script('return window.__shownMs;'), 'the frequency')
            loaded = driver.execute_script(
                "const n = performance.getEntriesByType('navigation')[0]; return n ? n.loadEventEnd : 0;")
            print('shown_ms %.2f loaded_ms %.2f' % (shown, loaded), flush=True)
    finally:
        driver.quit()


if __name__ == '__main__':
    main()
