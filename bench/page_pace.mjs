// SPDX-License-Identifier: GPL-2.0-or-later
// The page's pace over a long run, in headless Chromium or Firefox against the recorder's
// schedule of the same show (the page replays the show by its number, so both play the same
// tones): for every minute the pace of the show's tones on the page's clock against their
// scheduled times, picture against sound, what the audio thread played, and the page's clock
// against the browser's steady clock. Usage (bench/page-pace.sh runs it):
//   node bench/page_pace.mjs --page DIR --record VESMAR_RECORD --minutes N [--engine chromium|firefox]
import {spawn} from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import {fileURLToPath} from 'node:url';
import {servePage, startBrowser} from '../tests/web/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, i, all) =>
  (i % 2 === 0 ? [...pairs, [value.replace(/^--/, ''), all[i + 1]]] : pairs), []));
const minutes = Number(args.minutes || 10);
const START = 43200;  // the show that starts at noon
const engine = args.engine || 'chromium';

// The recorder's schedule: every tone's start in virtual time, which is what the services make
// of the show's calls when computing takes no time (tones wait for the ones before them and
// start where they end; a sleep of n seconds lasts 18n + round(n/5) ticks).
async function schedule() {
  const recorder = spawn(args.record, ['--time', String(START), '--until', String(minutes * 60 + 60), '--trace', '-'],
    {cwd: path.join(here, '..'), stdio: ['ignore', 'pipe', 'inherit']});
  const tones = [];
  let now = 0;
  let busy = 0;
  for await (const line of readline.createInterface({input: recorder.stdout})) {
    if (line.startsWith('tone ')) {
      const [, f, d] = line.split(' ');
      const frequency = Number(f);
      const ticks = Math.fround(Number(d));
      if (frequency < 37 || !(ticks >= 0)) continue;
      if (busy > now) now = busy;
      tones.push(frequency, now);
      busy = now + ticks / 18.2;
    } else if (line.startsWith('sleepSeconds ')) {
      const n = Number(line.split(' ')[1]);
      now += (18 * n + Math.round(n / 5)) / 18.2;
    }
  }
  return tones;
}

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const ms = (v) => (v * 1000).toFixed(1);

const scheduled = await schedule();
const browser = await startBrowser(engine);
const served = await servePage(args.page);
const page = await browser.newPage();
await page.goto(`${served.url}?show=${START}`);
await page.waitForFunction(() => document.body.dataset.state === 'ready', {timeout: 30000});
await page.click('#overlay');
await page.waitForFunction(() => window.vesmarPage.figures.tones.length > 0, {timeout: 30000});
const clocksAtStart = await page.evaluate(() => [window.vesmarPage.pictures.clock.now(), performance.now() / 1000]);
for (let m = 1; m <= minutes; ++m) {
  await new Promise((resolve) => setTimeout(resolve, 60000));
  const st = await page.evaluate(() => window.vesmarPage.figures.stats);
  console.error(`page pace: minute ${m} of ${minutes}: ${JSON.stringify(st.sound)}`);
}
const result = await page.evaluate(() => {
  const {figures: f, pictures} = window.vesmarPage;
  return {figures: {tones: f.tones, audible: f.audible, shown: f.shown, heard: f.heard}, stats: f.stats,
    origin: f.origin, clocks: [pictures.clock.now(), performance.now() / 1000]};
});
await browser.close();
await served.stop();

const {figures, stats, origin} = result;
const lead = stats.lead;
const count = Math.min(figures.tones.length / 4, scheduled.length / 2);
let differ = 0;
const tones = [];
for (let i = 0; i < count; ++i) {
  if (figures.tones[4 * i] !== scheduled[2 * i]) ++differ;
  tones.push({start: figures.tones[4 * i + 1] - origin, called: figures.tones[4 * i + 3] - origin, at: scheduled[2 * i + 1]});
}
const thumps = [];
for (const start of figures.audible) {
  let heard = null;
  for (const h of figures.heard) if (Math.abs(h - start - lead) < 0.05) heard = h;
  thumps.push({start, heard});
}
console.log(`The page over ${minutes} minutes (headless ${engine}, ${stats.sampleRate} Hz, sound heard ${ms(lead)} ms after its moment):`);
console.log(`  tones: ${count} matched with the recorder's schedule, ${differ} of a different pitch`);
console.log('  minute   pace (tones on the show\'s clock / schedule)   the same from the start   ' +
  'picture - sound median [min, max] ms   thumps heard');
const first = tones[0];
for (let m = 0; m < minutes; ++m) {
  const inMinute = tones.filter((t) => t.at >= first.at + 60 * m && t.at < first.at + 60 * (m + 1));
  if (inMinute.length < 2) continue;
  const a = inMinute[0];
  const b = inMinute[inMinute.length - 1];
  const pace = (b.start - a.start) / (b.at - a.at);
  const sofar = (b.start - first.start) / (b.at - first.at);
  const from = origin + a.start;
  const to = origin + b.start;
  const offsets = [];
  for (let i = 0; i < figures.shown.length; i += 4) {
    const [moment, seen, held] = figures.shown.slice(i, i + 4);
    if (moment < from || moment > to || held) continue;
    let near = null;
    for (const t of thumps) if (t.heard !== null && (near === null || Math.abs(t.start - moment) < Math.abs(near.start - moment))) near = t;
    if (near && Math.abs(near.start - moment) < 0.2) offsets.push((seen - moment) - (near.heard - near.start));
  }
  const inThumps = thumps.filter((t) => t.start >= from && t.start <= to);
  const heard = inThumps.filter((t) => t.heard !== null).length;
  const sync = offsets.length ? `${ms(median(offsets))} [${ms(Math.min(...offsets))}, ${ms(Math.max(...offsets))}] over ${offsets.length}` : '-';
  console.log(`  ${String(m + 1).padStart(6)}   ${pace.toFixed(5).padStart(12)}${' '.repeat(34)}${sofar.toFixed(5).padStart(8)}` +
    `   ${sync.padEnd(36)}   ${heard} of ${inThumps.length}`);
}
const last = tones[tones.length - 1];
console.log(`  whole run: ${((last.start - first.start) / (last.at - first.at)).toFixed(5)} on the show's clock, ` +
  `${((last.called - first.called) / (last.at - first.at)).toFixed(5)} on the page's clock at the calls ` +
  `(${(last.at - first.at).toFixed(1)} s scheduled)`);
console.log(`  lost to stalls of the browser: ${ms(stats.lostToStalls || 0)} ms; longest stretch without a turn: ` +
  `${ms(stats.longestStretch)} ms; breaths: ${stats.breaths || 0}`);
console.log(`  audio thread: ${JSON.stringify(stats.sound)}`);
const page_ = result.clocks[0] - clocksAtStart[0];
const steady = result.clocks[1] - clocksAtStart[1];
console.log(`  the page's clock (the sound's) against the browser's steady clock: ${(page_ / steady).toFixed(6)} over ${steady.toFixed(1)} s`);
console.log(`  frames shown: ${stats.shown} (${(stats.shown / steady).toFixed(1)}/s), display refreshes ${(stats.refreshes / steady).toFixed(1)}/s`);
