// SPDX-License-Identifier: GPL-2.0-or-later
// The pictures the show hands over, drawn on the canvas: at once without sound; with sound
// each waits until the sound of its moment is heard, and is drawn on the display refresh that
// brings it nearest to that.
// At most this many pictures wait for their moment; beyond it the oldest is shown at once.
const PICTURE_QUEUE = 48;
// Refreshes remembered, to count those between a picture's moment and its drawing.
const REFRESHES_KEPT = 256;

export class Pictures {
  constructor(canvas, clock, figures) {
    this.canvas = canvas;
    this.draw = canvas.getContext('2d', {alpha: false});
    this.clock = clock;
    this.figures = figures;
    this.lead = null;        // how long a picture waits for its sound, seconds; null: no sound
    this.waiting = [];       // {image, moment, due, held}, in order
    this.spare = [];
    this.now = false;        // the next picture is drawn at once
    this.refresh = 1 / 60;   // seconds between display refreshes, as measured
    this.lastRefresh = null;
    this.refreshes = 0;      // display refreshes seen
    this.refreshTimes = [];  // the latest ones on the page's clock
    this.onRefresh = null;
    // Display refreshes are asked for while a show runs and until the last picture is drawn:
    // a page that waits asks the browser for nothing.
    this.active = false;
    this.looping = false;
  }

  // A show runs (the refreshes are counted and pictures drawn on them) or has ended.
  setActive(on) {
    this.active = on;
    if (on && !this.looping) {
      this.looping = true;
      this.lastRefresh = null;
      requestAnimationFrame((time) => this.refreshed(time));
    }
  }

  setSize(width, height) {
    this.canvas.width = width;
    this.canvas.height = height;
    this.spare.length = 0;
    this.blank();
  }

  blank() {
    this.draw.fillStyle = '#000';
    this.draw.fillRect(0, 0, this.canvas.width, this.canvas.height);
  }

  takeImage() {
    return this.spare.length ? this.spare.pop() : this.draw.createImageData(this.canvas.width, this.canvas.height);
  }

  // A picture of the screen as it was at `moment` (seconds, page's clock).
  present(rgba, moment) {
    this.figures.count('frames');
    this.figures.picture(rgba);
    const picture = {image: this.takeImage(), due: moment + (this.lead || 0), moment, held: false};
    picture.image.data.set(rgba);
    if (this.lead === null || this.now) {
      this.now = false;
      this.show(picture, this.clock.now());
      return;
    }
    // A picture can be seen one refresh after the one before it at the earliest (the second
    // of a flicker set and undone).
    const before = this.waiting[this.waiting.length - 1];
    if (before && before.due + this.refresh > picture.due) {
      picture.due = before.due + this.refresh;
      picture.held = true;
    }
    this.waiting.push(picture);
    while (this.waiting.length > PICTURE_QUEUE) this.show(this.waiting.shift(), this.clock.now());
  }

  // The next picture is drawn at once, and those still waiting are dropped.
  flush() {
    for (const picture of this.waiting) this.spare.push(picture.image);
    this.waiting.length = 0;
    this.now = true;
  }

  clear() {
    this.flush();
    this.now = false;
  }

  // Draws a picture; `at` is when it is seen (seconds, page's clock), for the figures.
  show(picture, at) {
    this.draw.putImageData(picture.image, 0, 0);
    this.spare.push(picture.image);
    let late = 0;
    for (let i = this.refreshTimes.length - 1; i >= 0 && this.refreshTimes[i] > picture.due; --i) ++late;
    this.figures.pictureShown(picture.moment, at, picture.held, late);
  }

  // Display refreshes, counted for the show: it hands over at most one picture a refresh. A
  // picture waiting for its sound is drawn on the refresh that brings it nearest its moment:
  // what is drawn now is seen one refresh later.
  refreshed(time) {
    if (this.active || this.waiting.length) requestAnimationFrame((next) => this.refreshed(next));
    else this.looping = false;
    this.refreshes++;
    this.figures.count('refreshes');
    if (this.lastRefresh !== null) {
      const interval = (time - this.lastRefresh) / 1000;
      if (interval > 0.004 && interval < 0.05) this.refresh += (interval - this.refresh) / 16;
    }
    this.lastRefresh = time;
    const now = this.clock.now();
    this.refreshTimes.push(now);
    if (this.refreshTimes.length > REFRESHES_KEPT) this.refreshTimes.shift();
    const waiting = this.waiting;
    if (waiting.length) {
      const seen = now + this.refresh;
      // Behind by more than a refresh: skip to the picture that is due.
      while (waiting.length > 1 && waiting[1].due <= seen - this.refresh / 2) this.spare.push(waiting.shift().image);
      if (waiting[0].due <= seen + this.refresh / 2) this.show(waiting.shift(), seen);
    }
    if (this.onRefresh) this.onRefresh();
  }
}
