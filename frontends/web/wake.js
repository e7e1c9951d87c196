// SPDX-License-Identifier: GPL-2.0-or-later
// The screen kept awake while a show plays, where the browser offers a screen wake lock. The
// browser lets go of it when the page is hidden; it is asked for again when the page is shown.
export class ScreenAwake {
  constructor() {
    this.supported = 'wakeLock' in navigator;
    this.wanted = false;
    this.lock = null;
    this.asking = false;
    // For the page's tests: requests made, granted and refused, and releases.
    this.counts = {asked: 0, granted: 0, refused: 0, released: 0};
    this.lastRefusal = '';
    document.addEventListener('visibilitychange', () => this.update());
  }

  get held() {
    return this.lock !== null;
  }

  want(on) {
    this.wanted = on;
    this.update();
  }

  update() {
    if (!this.supported) return;
    if (this.wanted && !document.hidden && !this.lock && !this.asking) {
      this.asking = true;
      this.counts.asked++;
      navigator.wakeLock.request('screen').then((lock) => {
        this.asking = false;
        this.counts.granted++;
        this.lock = lock;
        lock.addEventListener('release', () => {
          this.counts.released++;
          if (this.lock === lock) this.lock = null;
        });
        // Let go at once if the show ended, or the page was hidden, while it was asked for.
        if (!this.wanted || document.hidden) lock.release();
      }, (error) => {
        this.asking = false;
        this.counts.refused++;
        this.lastRefusal = String(error && error.message || error);
      });
    } else if (this.lock && (!this.wanted || document.hidden)) {
      this.lock.release();
    }
  }
}
