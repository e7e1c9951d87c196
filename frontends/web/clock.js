// SPDX-License-Identifier: GPL-2.0-or-later
// Time the page spends hidden (another tab, a minimised window), which the show's clock leaves
// out: browsers hold back a hidden page's timers, and the show would otherwise race to catch up
// with its schedule on return.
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

export function hiddenSeconds() {
  return (hiddenTotal + (hiddenSince === null ? 0 : performance.now() - hiddenSince)) / 1000;
}

// The page's clock, seconds: while sound plays the sound's own clock (on which a sample placed
// at time t is heard at t), otherwise the browser's steady clock; hidden time left out, and
// never stepping back.
export class PageClock {
  constructor() {
    this.last = -Infinity;
    this.sound = null;
  }

  // From now on the sound's clock; it starts anew.
  follow(sound) {
    this.sound = sound;
    this.last = -Infinity;
  }

  now() {
    const seconds = this.sound ? this.sound.heardNow() : performance.now() / 1000;
    this.last = Math.max(this.last, seconds - hiddenSeconds());
    return this.last;
  }
}
