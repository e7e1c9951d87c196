// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the show: loads the compiled show and its data file, starts it on the first
// click or key, hands it keys and taps, says how it ended, and holds the page's controls
// (start over, calm, full screen, the show's number and its link). The show's calls are
// answered by the bridge (bridge.js); pictures, sound and figures have modules of their own.
import {Bridge} from './bridge.js';
import {PageClock} from './clock.js';
import {Figures} from './figures.js';
import {Pictures} from './pictures.js';
import {PARAMETER, clockTime, readShow, showLink, showName} from './show-number.js';
import {loadWorklet, startSound} from './sound.js';
import {ScreenAwake} from './wake.js';

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock',
  'ScrollLock', 'Fn', 'FnLock', 'Hyper', 'Super', 'Symbol', 'SymbolLock', 'Dead', 'Unidentified', 'Process']);
// Keys as the show reads them: the character, or what a PC keyboard gives for the others.
const NAMED_KEYS = {Enter: '\r', Escape: '\x1b', Tab: '\t', Backspace: '\b', ' ': ' '};
const CALM_KEY = 'vesmar-calm';
const SERVE_HINT = 'Put every file of the page\'s folder on the server, side by side.';

const $ = (id) => document.getElementById(id);
const canvas = $('canvas');
const overlay = $('overlay');
const overlayText = $('overlay-text');
const again = $('again');
const over = $('over');
const fullscreen = $('fullscreen');
const calm = $('calm');
const status = $('status');
const numberButton = $('number');
const numberPanel = $('show-panel');
const numberText = $('show-text');
const share = $('share');
const link = $('show-link');

const query = new URLSearchParams(location.search);
const figures = new Figures();
const clock = new PageClock();
const pictures = new Pictures(canvas, clock, figures);
const bridge = new Bridge({clock, pictures, figures});
const awake = new ScreenAwake();
let show = null;      // the compiled show, once loaded
let data = null;      // {bytes} or {missing: HTTP status} or {unreachable: error}
let worklet = null;   // Promise of the worklet's script
let audio = null;     // Promise of {sound, why}, made on the first start
let state = 'loading';
let fixedShow = null; // the show asked for by the address
let notice = '';      // what the page says under the screen once it is ready
// What the page's tests look at.
window.vesmarPage = {bridge, figures, awake, pictures, get state() { return state; }};

function setState(next, text) {
  state = next;
  document.body.dataset.state = next;
  over.hidden = next !== 'running';
  again.hidden = !(next === 'ended' || next === 'failed');
  overlay.hidden = next === 'running';
  overlay.style.cursor = next === 'ready' ? 'pointer' : 'default';
  status.classList.toggle('failed', next === 'failed' || next === 'broken');
  if (text !== undefined) overlayText.textContent = text;
  // The line under the screen repeats what the show's end said; before that it stays quiet.
  status.textContent = next === 'ended' || next === 'failed' || next === 'broken' ? text : '';
}

// --- loading ---

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} could not be fetched. ${SERVE_HINT}`));
    document.head.append(script);
  });
}

// The compiled show's machine code, fetched and started by the page itself so that what goes
// wrong can be said in the page's words.
async function instantiate(imports) {
  if (typeof WebAssembly !== 'object') throw new Error('this browser cannot run WebAssembly.');
  let response;
  try {
    response = await fetch('vesmar.wasm');
  } catch (error) {
    throw new Error('vesmar.wasm could not be fetched: the server cannot be reached.');
  }
  if (!response.ok) throw new Error(`vesmar.wasm is not on the server (HTTP ${response.status}). ${SERVE_HINT}`);
  const bytes = await response.arrayBuffer();
  try {
    return await WebAssembly.instantiate(bytes, imports);
  } catch (error) {
    console.error(error);
    throw new Error('vesmar.wasm is damaged or is not the one built with this page: build the page again and ' +
      'put all of its files on the server.');
  }
}

function loadShow() {
  let failed = null;
  const module = loadScript('vesmar.js').then(() => new Promise((resolve, reject) => {
    createVesmar({
      page: bridge,
      instantiateWasm(imports, done) {
        instantiate(imports).then(({instance, module: compiled}) => done(instance, compiled), (error) => {
          failed = error;
          reject(error);
        });
        return {};
      },
      // The toolchain's own account of a failure goes to the console; the page says its own.
      onAbort(what) {
        console.error('vesmar:', what);
        reject(failed || new Error('the show\'s program stopped while it was starting.'));
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    }).then(resolve, (error) => reject(failed || error));
  }));
  return module;
}

async function fetchData() {
  try {
    const response = await fetch('vesmar.bin', {cache: 'no-store'});
    return response.ok ? {bytes: await response.arrayBuffer()} : {missing: response.status};
  } catch (error) {
    return {unreachable: error};
  }
}

async function load() {
  if ('serviceWorker' in navigator) {
    // Keeps the page's files for a visit without the network (sw.js).
    navigator.serviceWorker.register('sw.js').catch((error) => console.warn('vesmar: not kept offline:', error));
  }
  worklet = loadWorklet();
  worklet.catch(() => {});
  const [module, got] = await Promise.all([loadShow(), fetchData()]);
  show = module;
  data = got;
  show.ccall('vesmar_introduce', null, [], []);
  const terms = bridge.contractTerms;
  pictures.setSize(terms.width, terms.height);
  if (data.bytes) {
    // The show opens it by its bare name, in its working directory, as it would on disk.
    show.FS.writeFile('vesmar.bin', new Uint8Array(data.bytes));
  }
  setState('ready', 'Click or press a key to start');
  status.textContent = notice;
}

// --- running ---

async function start() {
  if (state !== 'ready' && state !== 'ended' && state !== 'failed') return;
  if (!audio) audio = startSound(worklet);
  else if (bridge.sound) bridge.sound.resume();
  setState('starting', 'Starting…');
  const {sound, why} = await audio;
  if (sound && clock.sound !== sound) {
    clock.follow(sound);
    sound.onReport = (counts, times) => figures.soundReported(counts, times);
  }
  figures.soundless = why || '';
  run(sound, why);
}

function failureText() {
  const failure = bridge.failureText || {printed: '', reason: ''};
  let text = failure.printed || 'The show could not start.';
  if (data.missing) text += ' (there is no vesmar.bin beside the page)';
  else if (data.unreachable) text += ' (vesmar.bin could not be fetched: the server cannot be reached)';
  else if (failure.reason) text += ` (${failure.reason})`;
  return text;
}

async function run(sound, why) {
  figures.startRun(sound);
  bridge.startRun(sound);
  pictures.lead = sound ? sound.lead : null;
  setState('running', '');
  status.textContent = sound ? '' : `Playing without sound: ${why}.`;
  awake.want(true);
  pictures.setActive(true);
  const calls = Number(query.get('calls')) || 0;
  let end;
  try {
    end = await show.ccall('vesmar_run', 'number', ['number'], [calls], {async: true});
  } catch (error) {
    console.error(error);
    awake.want(false);
    pictures.setActive(false);
    setState('broken', 'The show stopped with an error. Reload the page to start again.');
    return;
  }
  const ends = bridge.contractTerms.ends;
  if (end === ends.stopped) {
    run(sound, why);
    return;
  }
  awake.want(false);
  pictures.setActive(false);
  if (end === ends.dataFileFailed) {
    setState('failed', failureText());
    again.textContent = 'Try again';
  } else if (end === ends.cut) {
    figures.calls = new TextDecoder().decode(show.FS.readFile(bridge.contractTerms.callsFile));
    setState('ended', `The show was cut after its first ${calls} calls.`);
    again.textContent = 'Play again';
  } else {
    setState('ended', 'The show has ended.');
    again.textContent = 'Play again';
    again.focus();
  }
}

// --- keys and taps ---

function keyText(event) {
  if (event.key.length === 1) return event.key;
  if (event.key in NAMED_KEYS) return NAMED_KEYS[event.key];
  return '\0' + event.key;
}

window.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey || MODIFIERS.has(event.key)) return;
  if (event.target instanceof HTMLInputElement) return;
  if (state === 'ready') {
    event.preventDefault();
    start();
  } else if (state === 'running') {
    event.preventDefault();
    bridge.pushKey(keyText(event));
  }
});

overlay.addEventListener('click', (event) => {
  if (event.target === again) return;
  if (state === 'ready') start();
});
again.addEventListener('click', () => start());

$('screen').addEventListener('pointerdown', (event) => {
  if (state === 'running' && event.pointerType === 'touch') bridge.pushKey(' ');
});

over.addEventListener('click', () => {
  if (state !== 'running') return;
  bridge.stop();
  over.blur();
});

// --- full screen ---

fullscreen.addEventListener('click', () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else if ($('frame').requestFullscreen) $('frame').requestFullscreen().catch(() => {});
  fullscreen.blur();
});
document.addEventListener('fullscreenchange', () => {
  fullscreen.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
});
if (!document.fullscreenEnabled) fullscreen.hidden = true;

// --- calm mode ---

// The show unchanged, seen without its flashes. On when the address says so (?calm, ?calm=1;
// ?calm=0 and ?calm=false turn it off), else as the viewer last set it on the page, else as
// the viewer's system asks (less motion).
const lessMotion = matchMedia('(prefers-reduced-motion: reduce)');

function calmFromAddress() {
  if (!query.has('calm')) return null;
  return !['0', 'false', 'off', 'no'].includes(query.get('calm').trim().toLowerCase());
}

function calmChosen() {
  try {
    const stored = localStorage.getItem(CALM_KEY);
    return stored === null ? null : stored === '1';
  } catch {
    return null;  // storage may be off
  }
}

function setCalm(on) {
  bridge.calm = on;
  calm.setAttribute('aria-pressed', on ? 'true' : 'false');
}

function calmAsSet() {
  const fromAddress = calmFromAddress();
  if (fromAddress !== null) return fromAddress;
  const chosen = calmChosen();
  return chosen !== null ? chosen : lessMotion.matches;
}

calm.addEventListener('click', () => {
  setCalm(!bridge.calm);
  try {
    localStorage.setItem(CALM_KEY, bridge.calm ? '1' : '0');
  } catch {
    // the switch still works for this visit
  }
  calm.blur();
});
lessMotion.addEventListener('change', () => setCalm(calmAsSet()));
setCalm(calmAsSet());

// --- the show's number ---

function showNumberText() {
  const hundredths = bridge.number;
  if (hundredths === null) {
    if (fixedShow !== null) return `The show ${showName(Math.round(fixedShow * 100))} from the link plays when you start.`;
    return 'No show has started yet: each one is numbered by the time it starts.';
  }
  const how = fixedShow !== null ? 'replayed from its link' : `it started at ${clockTime(hundredths)}`;
  return `This is show ${showName(hundredths)} (${how}).`;
}

function updateNumber() {
  numberText.textContent = showNumberText();
  share.hidden = bridge.number === null;
  link.hidden = bridge.number === null;
  if (bridge.number !== null) link.value = showLink(bridge.number);
}
bridge.onNumber = updateNumber;

numberButton.addEventListener('click', () => {
  numberPanel.hidden = !numberPanel.hidden;
  numberButton.setAttribute('aria-expanded', numberPanel.hidden ? 'false' : 'true');
  updateNumber();
  numberButton.blur();
});

share.addEventListener('click', async () => {
  if (bridge.number === null) return;
  const url = showLink(bridge.number);
  link.value = url;
  try {
    await navigator.clipboard.writeText(url);
    $('share-status').textContent = 'The link is copied.';
  } catch {
    link.select();
    $('share-status').textContent = 'Copy the link above.';
  }
  figures.shared = url;
});

if (query.has(PARAMETER)) {
  const {start: asked, why} = readShow(query.get(PARAMETER));
  fixedShow = asked;
  bridge.start = asked;
  if (asked === null) notice = `${why}: the show starts from the clock.`;
}
updateNumber();

// --- start ---

if (location.protocol === 'file:') {
  // index.html has said how to serve the page: a page from a file may not fetch its files.
} else {
  setState('loading', 'Loading…');
  load().catch((error) => {
    console.error(error);
    setState('broken', `The show could not be loaded: ${error.message}`);
  });
}
