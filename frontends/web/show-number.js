// SPDX-License-Identifier: GPL-2.0-or-later
// Every show has a number: the hundredths of a second since midnight it is seeded from. The
// same number replays the same show in the page (?show=S), the window (vesmar --show S) and
// the recorder (vesmar-record --time S).
export const PARAMETER = 'show';

// Seconds since midnight as typed, or null with the reason when it is not one.
export function readShow(text) {
  if (!/^\d{1,5}(\.\d+)?$/.test(text) || !(Number(text) < 86400)) {
    return {start: null, why: `?${PARAMETER}= wants seconds since midnight, 0 to 86399.99, not '${text}'`};
  }
  return {start: Number(text), why: ''};
}

export function showName(hundredths) {
  return `${Math.floor(hundredths / 100)}.${String(hundredths % 100).padStart(2, '0')}`;
}

// The time of day the show started, as a clock shows it: 09:28:23.52.
export function clockTime(hundredths) {
  const two = (n) => String(n).padStart(2, '0');
  const seconds = Math.floor(hundredths / 100);
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}.` +
    two(hundredths % 100);
}

// The page's address with this show's number and nothing else of the query.
export function showLink(hundredths) {
  const url = new URL(location.href);
  url.search = '';
  url.hash = '';
  url.searchParams.set(PARAMETER, showName(hundredths));
  return url.href;
}
