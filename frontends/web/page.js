// The page around the show: loads the compiled show and its data file, starts it on the first
// click or key, hands it keys, display frames and the sound stream, and says how it ended.
(function () {
  'use strict';

  const WIDTH = 640;
  const HEIGHT = 350;
  // Sound plays this far behind the show, so that a busy moment leaves no gap.
  const SOUND_LEAD = 0.12;
  const SOUND_LIMIT = 0.4;
  const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock',
    'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Hyper', 'Super', 'Symbol', 'SymbolLock',
    'Dead', 'Unidentified', 'Process']);
  // Keys as the show reads them: the character, or what a PC keyboard gives for the others.
  const NAMED_KEYS = {Enter: '\r', Escape: '\x1b', Tab: '\t', Backspace: '\b', ' ': ' '};

  const canvas = document.getElementById('canvas');
  const screenBox = document.getElementById('screen');
  const frameBox = document.getElementById('frame');
  const overlay = document.getElementById('overlay');
  const overlayText = document.getElementById('overlay-text');
  const again = document.getElementById('again');
  const over = document.getElementById('over');
  const fullscreen = document.getElementById('fullscreen');
  const status = document.getElementById('status');
  const draw = canvas.getContext('2d', {alpha: false});
  const image = draw.createImageData(WIDTH, HEIGHT);

  // One turn of the event loop, without the clamping that timers set from timers get.
  const channel = new MessageChannel();
  const turns = [];
  channel.port1.onmessage = () => {
    const next = turns.shift();
    if (next) next();
  };
  function nextTurn(callback) {
    turns.push(callback);
    channel.port2.postMessage(0);
  }

  let show = null;        // the compiled show, once loaded
  let haveData = false;   // vesmar.bin was found beside the page
  let audio = null;       // Promise of {context, node} or null
  let sound = null;
  let state = 'loading';

  // What the compiled show calls (library.js).
  const page = {
    keyStamp: 0,
    frameCount: 0,
    runs: 0,
    keys: [],
    waiter: null,
    stopRequested: false,
    stats: {},
    sound: null,

    wait(ms, wakeOnKey, stamp, wantFrame, wakeUp) {
      if (wakeOnKey && this.keyStamp !== stamp) {
        wakeUp(1);
        return;
      }
      let timer = 0;
      const waiter = {
        wakeOnKey,
        wantFrame,
        done: false,
        finish: (value) => {
          if (waiter.done) return;
          waiter.done = true;
          clearTimeout(timer);
          if (page.waiter === waiter) page.waiter = null;
          wakeUp(value);
        },
      };
      this.waiter = waiter;
      nextTurn(() => {
        if (!waiter.done) timer = setTimeout(() => waiter.finish(0), Math.ceil(ms));
      });
    },

    breathe(wakeUp) {
      this.stats.breaths = (this.stats.breaths || 0) + 1;
      nextTurn(() => wakeUp(0));
    },

    takeKey() {
      return this.keys.length ? this.keys.shift() : null;
    },

    present(rgba) {
      image.data.set(rgba);
      draw.putImageData(image, 0, 0);
      this.stats.frames = (this.stats.frames || 0) + 1;
    },

    soundRate() {
      return sound ? sound.context.sampleRate : 0;
    },

    soundSamples(view) {
      const copy = view.slice();
      sound.node.port.postMessage({samples: copy}, [copy.buffer]);
    },

    soundSilence(count) {
      sound.node.port.postMessage({silence: count});
    },

    soundFlush() {
      if (sound) sound.node.port.postMessage({flush: true});
    },

    note(name, value) {
      this.stats[name] = value;
    },

    failure(printed, reason) {
      let text = printed || 'The show could not start.';
      if (!haveData) text += ' (there is no vesmar.bin beside the page)';
      else if (reason) text += ' (' + reason + ')';
      this.stats.message = text;
    },

    pushKey(text) {
      this.keys.push(text);
      this.keyStamp++;
      const waiter = this.waiter;
      if (waiter && waiter.wakeOnKey) waiter.finish(1);
    },
  };
  window.vesmarPage = page;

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

  // Time spent hidden, which the show's clock leaves out.
  let hiddenTotal = 0;
  let hiddenSince = document.hidden ? performance.now() : null;
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      hiddenSince = performance.now();
    } else if (hiddenSince !== null) {
      hiddenTotal += performance.now() - hiddenSince;
      hiddenSince = null;
    }
  });
  page.hiddenMs = () => hiddenTotal + (hiddenSince === null ? 0 : performance.now() - hiddenSince);

  // Display frames, counted for the show: it presents at most one a frame.
  function onFrame() {
    requestAnimationFrame(onFrame);
    page.frameCount++;
    const waiter = page.waiter;
    if (waiter && waiter.wantFrame) waiter.finish(0);
  }
  requestAnimationFrame(onFrame);

  // Audio may only start inside a click or key: the context is made and resumed right there.
  function startSound() {
    if (audio) return audio;
    let context;
    try {
      context = new AudioContext({latencyHint: 'interactive'});
    } catch (error) {
      console.warn('vesmar: no sound:', error);
      audio = Promise.resolve(null);
      return audio;
    }
    context.resume();
    audio = context.audioWorklet.addModule('speaker-worklet.js').then(() => {
      const rate = context.sampleRate;
      const node = new AudioWorkletNode(context, 'vesmar-speaker', {
        numberOfInputs: 0,
        outputChannelCount: [1],
        processorOptions: {lead: Math.round(rate * SOUND_LEAD), limit: Math.round(rate * SOUND_LIMIT)},
      });
      node.connect(context.destination);
      node.port.onmessage = (event) => { page.stats.sound = event.data; };
      return {context, node};
    }).catch((error) => {
      console.warn('vesmar: no sound:', error);
      return null;
    });
    return audio;
  }

  async function start() {
    if (state !== 'ready' && state !== 'ended' && state !== 'failed') return;
    const starting = startSound();
    setState('starting', 'Starting…');
    sound = await starting;
    run();
  }

  async function run() {
    page.runs++;
    page.keys = [];
    page.stopRequested = false;
    page.soundFlush();
    page.stats = {sampleRate: sound ? sound.context.sampleRate : 0};
    if (sound) sound.context.resume();
    setState('running', '');
    status.textContent = sound ? '' : 'Playing without sound: this browser gave the page no audio.';
    let end;
    try {
      end = await show.ccall('vesmar_run', 'number', [], [], {async: true});
    } catch (error) {
      console.error(error);
      setState('broken', 'The show stopped with an error: ' + error);
      return;
    }
    if (end === 2) {
      run();
    } else if (end === 1) {
      setState('failed', page.stats.message || 'The show could not start.');
      again.textContent = 'Try again';
    } else {
      setState('ended', 'The show has ended.');
      again.textContent = 'Play again';
      again.focus();
    }
  }

  function keyText(event) {
    if (event.key.length === 1) return event.key;
    if (event.key in NAMED_KEYS) return NAMED_KEYS[event.key];
    return '\0' + event.key;
  }

  window.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || MODIFIERS.has(event.key)) return;
    if (state === 'ready') {
      event.preventDefault();
      start();
    } else if (state === 'running') {
      event.preventDefault();
      page.pushKey(keyText(event));
    }
  });

  overlay.addEventListener('click', (event) => {
    if (event.target === again) return;
    if (state === 'ready') start();
  });
  again.addEventListener('click', () => start());

  screenBox.addEventListener('pointerdown', (event) => {
    if (state === 'running' && event.pointerType === 'touch') page.pushKey(' ');
  });

  over.addEventListener('click', () => {
    if (state !== 'running') return;
    page.stopRequested = true;
    if (page.waiter) page.waiter.finish(0);
    over.blur();
  });

  fullscreen.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (frameBox.requestFullscreen) frameBox.requestFullscreen().catch(() => {});
    fullscreen.blur();
  });
  document.addEventListener('fullscreenchange', () => {
    fullscreen.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
  });
  if (!document.fullscreenEnabled) fullscreen.hidden = true;

  draw.fillStyle = '#000';
  draw.fillRect(0, 0, WIDTH, HEIGHT);
  setState('loading', 'Loading…');

  const loading = typeof createVesmar === 'function'
    ? createVesmar({page})
    : Promise.reject(new Error('vesmar.js did not load'));
  const data = fetch('vesmar.bin', {cache: 'no-store'})
    .then((response) => (response.ok ? response.arrayBuffer() : null))
    .catch(() => null);
  Promise.all([loading, data]).then(([module, bytes]) => {
    show = module;
    if (bytes) {
      // The show opens it by its bare name, in its working directory, as it would on disk.
      show.FS.writeFile('vesmar.bin', new Uint8Array(bytes));
      haveData = true;
    }
    setState('ready', 'Click or press a key to start');
  }).catch((error) => {
    console.error(error);
    setState('broken', 'The show could not be loaded: ' + error.message);
  });
})();
