// The page around the show: loads the compiled show and its data file, starts it on the first
// click or key, hands it keys, display frames and the sound stream, and says how it ended.
(function () {
  'use strict';

  const WIDTH = 640;
  const HEIGHT = 350;
  // The speaker's stream is handed to the audio thread this far ahead of being heard, beyond
  // the output's own latency, so that a busy moment of the page's thread leaves no gap. The
  // picture waits as long, so that each frame is seen when its sound is heard.
  const SOUND_QUEUE = 0.12;
  // At most this many pictures wait for their moment; beyond it the oldest is shown at once.
  const PICTURE_QUEUE = 48;
  // The figures keep at most this many entries of each kind.
  const FIGURES_LIMIT = 1 << 20;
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
  const calm = document.getElementById('calm');
  const status = document.getElementById('status');
  const draw = canvas.getContext('2d', {alpha: false});
  const spareImages = [];
  function takeImage() {
    return spareImages.length ? spareImages.pop() : draw.createImageData(WIDTH, HEIGHT);
  }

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
  let audio = null;       // Promise of {context, node, lead} or null
  let sound = null;
  let state = 'loading';
  let lastClock = -Infinity;
  let refresh = 1 / 60;   // seconds between display refreshes, as measured
  let lastRefresh = null;
  const pictures = [];    // {image, moment, due}: pictures waiting for their sound to be heard
  let pictureNow = false; // the next picture is shown at once

  // What the compiled show calls (library.js).
  const page = {
    keyStamp: 0,
    frameCount: 0,
    runs: 0,
    keys: [],
    waiter: null,
    stopRequested: false,
    calm: false,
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

    // The page's clock in ms (page_calls.h): the sound's own clock while sound plays, on
    // which a sample placed at context time t is heard at t; the page's steady clock without.
    clock() {
      let seconds;
      if (sound) {
        const stamp = sound.context.getOutputTimestamp();
        seconds = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
        // Nothing is heard before it is rendered, nor long after.
        const rendered = sound.context.currentTime;
        seconds = Math.min(Math.max(seconds, rendered - 0.5), rendered);
      } else {
        seconds = performance.now() / 1000;
      }
      // The stamp is renewed with every block the output takes: never step back.
      lastClock = Math.max(lastClock, seconds * 1000 - page.hiddenMs());
      return lastClock;
    },

    showStarted(origin) {
      this.origin = origin;
      this.figures = {tones: [], audible: [], shown: [], heard: []};
      this.stats.lead = sound ? sound.lead : 0;
      this.stats.refreshes = 0;
      this.stats.shown = 0;
      pictures.length = 0;
    },

    tone(frequency, start, duration) {
      const figures = this.figures;
      if (figures.tones.length < FIGURES_LIMIT) figures.tones.push(frequency, start, duration, this.clock() / 1000);
      if (frequency < 20000 && figures.audible.length < FIGURES_LIMIT) figures.audible.push(start);
    },

    present(rgba, moment) {
      this.stats.frames = (this.stats.frames || 0) + 1;
      const picture = {image: takeImage(), due: moment + (sound ? sound.lead : 0), moment};
      picture.image.data.set(rgba);
      if (!sound || pictureNow) {
        pictureNow = false;
        showPicture(picture, this.clock() / 1000);
        return;
      }
      // A picture can be seen one refresh after the one before it at the earliest (the second
      // of a flicker set and undone).
      const before = pictures[pictures.length - 1];
      if (before && before.due + refresh > picture.due) {
        picture.due = before.due + refresh;
        picture.held = true;
      }
      pictures.push(picture);
      while (pictures.length > PICTURE_QUEUE) showPicture(pictures.shift(), this.clock() / 1000);
    },

    pictureFlush() {
      for (const picture of pictures) spareImages.push(picture.image);
      pictures.length = 0;
      pictureNow = true;
    },

    soundRate() {
      return sound ? sound.context.sampleRate : 0;
    },

    // Sample n of the stream belongs to the moment origin + n / rate of the page's clock and is
    // placed on the context's timeline that far ahead of being heard.
    soundFrame(first) {
      const rate = sound.context.sampleRate;
      return first + Math.round((this.origin + this.hiddenMs() / 1000 + sound.lead) * rate);
    },

    soundSamples(first, view) {
      const copy = view.slice();
      sound.node.port.postMessage({at: this.soundFrame(first), samples: copy}, [copy.buffer]);
    },

    soundSilence(first, count) {
      sound.node.port.postMessage({at: this.soundFrame(first), silence: count});
    },

    soundFlush() {
      if (sound) sound.node.port.postMessage({flush: true});
    },

    note(name, value) {
      this.stats[name] = value;
      // When, on the browser's steady clock, for comparing the page's clock with it.
      this.stats.steady = this.stats.steady || {};
      this.stats.steady[name] = performance.now() / 1000;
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

  // Draws a picture; `at` is when it is seen (seconds, page's clock), for the figures.
  function showPicture(picture, at) {
    draw.putImageData(picture.image, 0, 0);
    spareImages.push(picture.image);
    page.stats.shown = (page.stats.shown || 0) + 1;
    const shown = page.figures && page.figures.shown;
    if (shown && shown.length < FIGURES_LIMIT) shown.push(picture.moment, at, picture.held ? 1 : 0);
  }

  // Display frames, counted for the show: it hands over at most one picture a frame. A picture
  // waiting for its sound is drawn on the refresh that brings it nearest its moment: what is
  // drawn now is seen one refresh later.
  function onFrame(time) {
    requestAnimationFrame(onFrame);
    page.frameCount++;
    page.stats.refreshes = (page.stats.refreshes || 0) + 1;
    if (lastRefresh !== null) {
      const interval = (time - lastRefresh) / 1000;
      if (interval > 0.004 && interval < 0.05) refresh += (interval - refresh) / 16;
    }
    lastRefresh = time;
    if (pictures.length) {
      const seen = page.clock() / 1000 + refresh;
      // Behind by more than a refresh: skip to the picture that is due.
      while (pictures.length > 1 && pictures[1].due <= seen - refresh / 2) spareImages.push(pictures.shift().image);
      if (pictures[0].due <= seen + refresh / 2) showPicture(pictures.shift(), seen);
    }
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
    audio = context.audioWorklet.addModule('speaker-worklet.js').then(async () => {
      const node = new AudioWorkletNode(context, 'vesmar-speaker', {
        numberOfInputs: 0,
        outputChannelCount: [1],
      });
      node.connect(context.destination);
      node.port.onmessage = (event) => heard(event.data);
      // The clock is the output's: wait until the output runs and its stamps agree with the
      // context's own time (they lie at first), then take what it holds between a block taken
      // and its sound.
      const held = () => {
        const stamp = context.getOutputTimestamp();
        if (!(stamp.contextTime > 0)) return NaN;
        return context.currentTime - stamp.contextTime - (performance.now() - stamp.performanceTime) / 1000;
      };
      const readings = [];
      for (let i = 0; i < 300 && readings.length < 8; ++i) {
        await new Promise((resolve) => setTimeout(resolve, 10));
        const h = held();
        if (h >= 0 && h < 0.5) readings.push(h);
        else readings.length = 0;
      }
      if (readings.length < 8) throw new Error('the audio output does not run');
      readings.sort((a, b) => a - b);
      const measured = readings[readings.length - 1];
      const reported = (context.outputLatency || 0) + (context.baseLatency || 0);
      const latency = Math.max(reported, measured);
      page.stats.outputLatency = context.outputLatency;
      page.stats.baseLatency = context.baseLatency;
      page.stats.measuredLatency = measured;
      return {context, node, lead: latency + SOUND_QUEUE};
    }).catch((error) => {
      console.warn('vesmar: no sound:', error);
      return null;
    });
    return audio;
  }

  // What the audio thread reports: its counts, and when sounds began (frames on its timeline,
  // heard at that time of the page's clock).
  function heard(message) {
    page.stats.sound = message.stats;
    const list = page.figures && page.figures.heard;
    if (!list || !sound) return;
    const hidden = page.hiddenMs() / 1000;
    for (const frame of message.onsets) {
      if (list.length < FIGURES_LIMIT) list.push(frame / sound.context.sampleRate - hidden);
    }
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
    page.stats = {sampleRate: sound ? sound.context.sampleRate : 0, lead: sound ? sound.lead : 0,
      outputLatency: page.stats.outputLatency, baseLatency: page.stats.baseLatency,
      measuredLatency: page.stats.measuredLatency};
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

  // Calm mode: the show unchanged, seen without its flashes; remembered for the next visit.
  function setCalm(on) {
    page.calm = on;
    calm.setAttribute('aria-pressed', on ? 'true' : 'false');
    try {
      localStorage.setItem('vesmar-calm', on ? '1' : '0');
    } catch {
      // storage may be off; the switch still works for this visit
    }
  }
  calm.addEventListener('click', () => {
    setCalm(!page.calm);
    calm.blur();
  });
  let calmAtStart = new URLSearchParams(location.search).has('calm');
  try {
    calmAtStart = calmAtStart || localStorage.getItem('vesmar-calm') === '1';
  } catch {
    // no storage
  }
  setCalm(calmAtStart);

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
