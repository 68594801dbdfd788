// The receiver page: shows the program's state as it changes, and for an
// operator that holds control sends its commands. Everything is decided by
// the program; the page only shows and asks.

import { Connection } from './connection.js';

const $ = (id) => document.getElementById(id);

const originText = {
  window: 'the window', page: 'a page', rigctl: 'a rigctl client',
  receiver: "the receiver's own knob", program: 'the program',
};

let role = 'listener';
let myPage = 0;
let holder = null;
let state = null;
let canLog = false;
let logEntry = null;   // the entry the program filled, while the form is open
let logLine = -1;      // the offered line chosen in the form (-1: none)
let searchRequest = null;
let lastRow = null;

function announce(text) {
  $('announce').textContent = text;
}

function operating() {
  return role === 'operator' && holder === myPage;
}

function scanRunning() {
  return state && state.scan.running;
}

function refreshControls() {
  const mine = operating();
  for (const section of document.querySelectorAll('.operate')) {
    for (const control of section.querySelectorAll('input, button, select'))
      control.disabled = !mine;
  }
  if (mine) {
    const running = scanRunning();
    for (const id of ['tune-input', 'tune-button', 'step-up', 'step-down', 'step-input', 'mode-select', 'scan-start'])
      $(id).disabled = running;
    for (const input of document.querySelectorAll('#presets input'))
      input.disabled = running;
    for (const button of document.querySelectorAll('#quick-keys button, #search-result tbody tr'))
      button.disabled = running;
    $('scan-stop').disabled = !running;
    $('scan-pause').disabled = !running;
  }
  $('log-button').hidden = !canLog;
  $('take-control').hidden = role !== 'operator' || holder === myPage;
  $('take-control').disabled = holder !== null;
  $('release-control').hidden = holder !== myPage;
}

function showState(next) {
  const before = state;
  state = next;
  $('frequency').textContent = next.frequency;
  $('link').textContent = next.link;
  $('station').textContent = next.station;
  $('on-air').textContent = next.onAir;
  $('level-text').textContent = next.level;
  const meter = $('level');
  meter.hidden = next.level === '';
  if (next.dbOverS9 !== undefined)
    meter.value = Math.max(0, Math.min(120, next.dbOverS9 + 54));
  const scan = next.scan;
  let scanText = 'No scan runs';
  if (scan.running) {
    const where = scan.kHz > 0 ? ` at ${scan.kHz.toFixed(2)} kHz` : '';
    scanText = scan.heldBySignal ? `Scan held by a signal${where}`
      : scan.paused ? `Scan paused${where}` : `Scan runs${where}`;
  }
  $('scan-state').textContent = scanText;
  $('scan-pause').textContent = scan.paused ? 'Continue' : 'Pause';
  $('last-change').textContent = `Last change: ${originText[next.origin] || next.origin}`;
  if (document.activeElement !== $('step-input'))
    $('step-input').value = next.step;
  for (const input of document.querySelectorAll('#presets input'))
    input.checked = Number(input.value) === next.stepPreset;
  const modeSelect = $('mode-select');
  modeSelect.hidden = $('mode-label').hidden = !next.modeSettable;
  if (next.mode && document.activeElement !== modeSelect)
    modeSelect.value = next.mode;
  if (document.activeElement !== $('tune-input'))
    $('tune-input').value = next.frequency;
  if (!before || before.frequency !== next.frequency)
    announce(`${next.frequency} kHz ${next.link}`);
  else if (before.scan.running !== scan.running || before.scan.paused !== scan.paused)
    announce(scanText);
  refreshControls();
}

function showWelcome(message) {
  role = message.role;
  myPage = message.page;
  canLog = message.log === true;
  const modeSelect = $('mode-select');
  modeSelect.replaceChildren(...message.modes.map((mode) => new Option(mode, mode)));
  const keys = $('quick-keys');
  keys.replaceChildren(...message.quickKeys.map((key) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = key.caption || 'QUICK KEY';
    button.setAttribute('aria-label', `Quick key ${key.index + 1}: ${key.caption || 'not set'}`);
    button.addEventListener('click', () => send({ type: 'quickKey', index: key.index }));
    return button;
  }));
  refreshControls();
}

function showPages(message) {
  holder = message.holder;
  $('holder').textContent = message.holderText;
  $('pages').replaceChildren(...message.pages.map((page) => {
    const item = document.createElement('li');
    const since = new Date(page.since).toLocaleTimeString();
    item.textContent = `${page.role}, ${page.address}, since ${since}${page.page === myPage ? ' (this page)' : ''}`;
    return item;
  }));
  refreshControls();
}

function showSearchResult(message) {
  const body = $('search-result').tBodies[0];
  if (message.first)
    body.replaceChildren();
  for (const row of message.rows) {
    const line = body.insertRow();
    line.tabIndex = 0;
    line.setAttribute('aria-label', `${row.frequency} kHz ${row.name}`);
    for (const text of [row.frequency, row.name, row.country, row.mode])
      line.insertCell().textContent = text;
    const recall = () => send({ type: 'recall', number: row.number });
    line.addEventListener('click', recall);
    line.addEventListener('keydown', (event) => {
      if (event.key === 'Enter')
        recall();
    });
    lastRow = row;
  }
  $('search-more').hidden = !message.more;
  announce(`${body.rows.length} stations found`);
}

// The log: the program fills the entry as the window's "Log" does and
// checks what is saved; the form only shows and sends the texts.
const logFields = ['utc', 'end', 'frequency', 'mode', 'station', 'country', 'language', 'target', 'site',
  'sinpo', 'signal', 'remarks'];

function showLogEntry(message) {
  logEntry = message;
  logLine = -1;
  for (const name of logFields)
    $(`log-${name}`).value = message.fields[name] || '';
  const lines = $('log-line');
  lines.replaceChildren(new Option('', '-1'), ...message.lines.map((line, index) => new Option(line.text, String(index))));
  lines.hidden = $('log-line-label').hidden = message.lines.length === 0;
  $('log-hint').textContent = message.hint;
  $('log-reason').textContent = '';
  const dialog = $('log-dialog');
  if (!dialog.open)
    dialog.showModal();
  $('log-sinpo').focus();
}

function closeLog() {
  logEntry = null;
  const dialog = $('log-dialog');
  if (dialog.open)
    dialog.close();
}

function lineChosen() {
  const index = Number($('log-line').value);
  if (!logEntry || index < 0 || index >= logEntry.lines.length)
    return;
  const line = logEntry.lines[index];
  logLine = index;
  $('log-station').value = line.station;
  $('log-country').value = line.country;
  $('log-language').value = line.language;
  $('log-target').value = line.target;
}

function saveLog() {
  if (!logEntry)
    return;
  const message = { type: 'logSave', line: logLine };
  for (const name of logFields)
    message[name] = $(`log-${name}`).value;
  send(message);
}

const connection = new Connection({
  onOpen() {
    $('connection').textContent = 'Connected';
  },
  onLost(waitMs) {
    $('connection').textContent = `Connection to MAREND lost – trying again in ${Math.round(waitMs / 1000) || 1} s`;
    holder = null;
    refreshControls();
  },
  onMessage(message) {
    switch (message.type) {
    case 'welcome': showWelcome(message); break;
    case 'state': showState(message); break;
    case 'pages': showPages(message); break;
    case 'searchResult': showSearchResult(message); break;
    case 'logEntry': showLogEntry(message); break;
    case 'sinpoCheck':
      if (logEntry && message.sinpo === $('log-sinpo').value)
        $('log-reason').textContent = message.reason;
      break;
    case 'logRefused':
      $('log-reason').textContent = message.reason;
      break;
    case 'logSaved':
      closeLog();
      announce(`Log entry ${message.number} saved`);
      $('message').textContent = `Log entry ${message.number} saved`;
      break;
    case 'error':
      $('message').textContent = message.message;
      if (logEntry)
        $('log-reason').textContent = message.message;
      if (message.message.startsWith('Frequency')) {
        $('tune-error').textContent = message.message;
        if (state)
          $('tune-input').value = state.frequency;
      }
      break;
    default: break;
    }
  },
});

function send(message) {
  $('message').textContent = '';
  if (!connection.send(message))
    $('message').textContent = 'Not connected to MAREND';
}

function wire() {
  $('tune-form').addEventListener('submit', (event) => {
    event.preventDefault();
    $('tune-error').textContent = '';
    send({ type: 'tune', kHz: $('tune-input').value.trim() });
  });
  $('step-up').addEventListener('click', () => send({ type: 'step', direction: 1 }));
  $('step-down').addEventListener('click', () => send({ type: 'step', direction: -1 }));
  const stepByKey = (event) => {
    if (!operating() || scanRunning())
      return;
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      send({ type: 'step', direction: event.key === 'ArrowUp' ? 1 : -1 });
    }
  };
  $('frequency').addEventListener('keydown', stepByKey);
  $('tune-input').addEventListener('keydown', stepByKey);
  $('frequency').addEventListener('wheel', (event) => {
    if (!operating() || scanRunning())
      return;
    event.preventDefault();
    send({ type: 'step', direction: event.deltaY < 0 ? 1 : -1 });
  }, { passive: false });
  for (const input of document.querySelectorAll('#presets input'))
    input.addEventListener('change', () => send({ type: 'stepPreset', index: Number(input.value) }));
  $('step-input').addEventListener('change', () => {
    const step = Number($('step-input').value);
    if (Number.isInteger(step) && step >= 1 && step <= 99999)
      send({ type: 'setStep', step });
    else
      $('message').textContent = 'Step refused: enter 1 to 99999 (x10 Hz)';
  });
  $('mode-select').addEventListener('change', () => send({ type: 'mode', mode: $('mode-select').value }));
  $('scan-form').addEventListener('submit', (event) => {
    event.preventDefault();
    send({
      type: 'scanStart', from: $('scan-from').value, to: $('scan-to').value,
      step: $('scan-step').value, dwell: $('scan-dwell').value,
      loop: $('scan-loop').checked, signalStop: $('scan-signal-stop').checked, level: 'S9',
    });
  });
  $('scan-stop').addEventListener('click', () => send({ type: 'scanStop' }));
  $('scan-pause').addEventListener('click', () => send({ type: 'scanPause', paused: !(state && state.scan.paused) }));
  $('search-form').addEventListener('submit', (event) => {
    event.preventDefault();
    searchRequest = {
      type: 'search', name: $('search-name').value, from: $('search-from').value,
      to: $('search-to').value, onAir: $('search-on-air').checked,
    };
    send(searchRequest);
  });
  $('search-more').addEventListener('click', () => {
    if (searchRequest && lastRow)
      send({ ...searchRequest, after: { number: lastRow.number, frequency: lastRow.frequency } });
  });
  $('log-button').addEventListener('click', () => send({ type: 'logEntry' }));
  $('log-form').addEventListener('submit', (event) => {
    event.preventDefault();
    saveLog();
  });
  $('log-cancel').addEventListener('click', closeLog);
  // Escape closes the dialog by itself.
  $('log-dialog').addEventListener('close', () => { logEntry = null; });
  $('log-line').addEventListener('change', lineChosen);
  $('log-sinpo').addEventListener('input', () => send({ type: 'sinpoCheck', sinpo: $('log-sinpo').value }));
  $('take-control').addEventListener('click', () => send({ type: 'takeControl' }));
  $('release-control').addEventListener('click', () => send({ type: 'releaseControl' }));
}

wire();
refreshControls();
connection.open();
