// SPDX-License-Identifier: GPL-2.0-or-later
// What the compiled show calls (library.js, page_calls.h): its waits and turns, keys, the
// page's clock, pictures and sound, and what it reports. The page's controls use it to hand
// over keys, stop a run and switch calm mode.
export class Bridge {
  constructor({clock, pictures, figures}) {
    this.clock_ = clock;
    this.pictures = pictures;
    this.figures = figures;
    this.sound = null;           // the running sound, or null
    this.contractTerms = null;   // what the show told the page (vesmar_introduce)
    this.start = null;           // seconds since midnight of a show to replay, or null
    this.number = null;          // the running show's number, hundredths of a second
    this.onNumber = null;
    this.keyStamp = 0;
    this.keys = [];
    this.waiter = null;
    this.stopRequested = false;
    this.calm = false;
    this.failureText = null;
    this.origin = 0;
    // One turn of the event loop, without the clamping that timers set from timers get.
    this.turns = [];
    this.channel = new MessageChannel();
    this.channel.port1.onmessage = () => {
      const next = this.turns.shift();
      if (next) next();
    };
    pictures.onRefresh = () => {
      const waiter = this.waiter;
      if (waiter && waiter.wantFrame) waiter.finish(0);
    };
  }

  nextTurn(callback) {
    this.turns.push(callback);
    this.channel.port2.postMessage(0);
  }

  // A new run: nothing of the last one's keys, stop or message.
  startRun(sound) {
    this.sound = sound;
    this.keys = [];
    this.stopRequested = false;
    this.failureText = null;
    this.number = null;
    this.soundFlush();
  }

  // Ends the running show at its next wait.
  stop() {
    this.stopRequested = true;
    if (this.waiter) this.waiter.finish(0);
  }

  pushKey(text) {
    this.keys.push(text);
    this.keyStamp++;
    const waiter = this.waiter;
    if (waiter && waiter.wakeOnKey) waiter.finish(1);
  }

  // --- the calls of page_calls.h ---

  contract(terms) {
    this.contractTerms = terms;
  }

  secondsSinceMidnight() {
    if (this.start !== null) return this.start;
    const now = new Date();
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    return (now.getTime() - midnight.getTime()) / 1000;
  }

  showNumber(hundredths) {
    this.number = hundredths;
    if (this.onNumber) this.onNumber(hundredths);
  }

  clock() {
    return this.clock_.now() * 1000;
  }

  showStarted(origin) {
    this.origin = origin;
    this.figures.showStarted(origin, this.sound ? this.sound.lead : 0);
    this.pictures.clear();
  }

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
        if (this.waiter === waiter) this.waiter = null;
        wakeUp(value);
      },
    };
    this.waiter = waiter;
    this.nextTurn(() => {
      if (!waiter.done) timer = setTimeout(() => waiter.finish(0), Math.ceil(ms));
    });
  }

  breathe(wakeUp) {
    this.figures.count('breaths');
    this.nextTurn(() => wakeUp(0));
  }

  takeKey() {
    return this.keys.length ? this.keys.shift() : null;
  }

  frameCount() {
    return this.pictures.refreshes;
  }

  present(rgba, moment) {
    this.pictures.present(rgba, moment);
  }

  pictureFlush() {
    this.pictures.flush();
  }

  soundRate() {
    return this.sound ? this.sound.rate : 0;
  }

  soundSamples(first, view) {
    this.sound.samples(first, this.origin, view);
  }

  soundSilence(first, count) {
    this.sound.silence(first, this.origin, count);
  }

  soundFlush() {
    if (this.sound) this.sound.flush();
  }

  tone(frequency, start, duration) {
    this.figures.tone(frequency, start, duration, this.clock_.now(), this.contractTerms.silentFrom);
  }

  note(name, value) {
    this.figures.note(name, value);
  }

  failure(printed, reason) {
    this.failureText = {printed, reason};
  }
}
