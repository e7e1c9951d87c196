// SPDX-License-Identifier: GPL-2.0-or-later
// What the page notes of each run for its tests and for bench/: counts, and moments on the
// page's clock (seconds) in flat lists of at most LIMIT entries each. Nothing here changes what
// the viewer sees or hears.
const LIMIT = 1 << 20;

export class Figures {
  constructor() {
    this.runs = 0;
    this.origin = 0;
    this.stats = {};
    this.clear();
    // A test may look at every picture the show hands over (an RGBA view, valid during the call).
    this.onPicture = null;
  }

  clear() {
    this.tones = [];    // frequency, start, duration, when it was asked for: 4 entries a tone
    this.audible = [];  // the start of each tone below the pitch of silence
    this.shown = [];    // moment, when seen, held a refresh, refreshes between: 4 a picture
    this.heard = [];    // where the audio thread heard a sound begin after a quiet stretch
  }

  // A run begins: its counts start again; the sound's own figures stay.
  startRun(sound) {
    this.runs++;
    this.stats = {sampleRate: sound ? sound.rate : 0, lead: sound ? sound.lead : 0, ...(sound ? sound.figures : {})};
  }

  // The show's clock starts: sample 0 of its sound belongs to `origin`.
  showStarted(origin, lead) {
    this.origin = origin;
    this.clear();
    this.stats.lead = lead;
    this.stats.refreshes = 0;
    this.stats.shown = 0;
  }

  count(name) {
    this.stats[name] = (this.stats[name] || 0) + 1;
  }

  // A figure the show reports (page_calls.h), and when on the browser's steady clock, for
  // comparing the page's clock with it.
  note(name, value) {
    this.stats[name] = value;
    this.stats.steady = this.stats.steady || {};
    this.stats.steady[name] = performance.now() / 1000;
  }

  tone(frequency, start, duration, now, silentFrom) {
    if (this.tones.length < LIMIT) this.tones.push(frequency, start, duration, now);
    if (frequency < silentFrom && this.audible.length < LIMIT) this.audible.push(start);
  }

  picture(rgba) {
    if (this.onPicture) this.onPicture(rgba);
  }

  pictureShown(moment, at, held, refreshesLate) {
    this.stats.shown++;
    if (this.shown.length < LIMIT) this.shown.push(moment, at, held ? 1 : 0, refreshesLate);
  }

  // The audio thread's counts, and the times at which it heard sounds begin.
  soundReported(counts, times) {
    this.stats.sound = counts;
    for (const t of times) if (this.heard.length < LIMIT) this.heard.push(t);
  }
}
