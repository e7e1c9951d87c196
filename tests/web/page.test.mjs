// The page in headless Chromium, as a person uses it: load it, click to start, watch the title
// (its pace, and picture against sound, from the page's own clocks), press a key during the
// growth, see the end and play again; the page without sound; the page without its data file;
// and calm mode.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {servePage, startBrowser} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.VESMAR_PAGE_DIR || path.join(here, '../../build-web/page');
const outDir = path.join(here, 'out');

// EGA colours as the canvas shows them.
const BLUE = [0x00, 0x00, 0xaa];    // attribute 1, the banner frame
const YELLOW = [0xff, 0xff, 0x55];  // attribute 14, the test picture's colour
const WHITE = [0xff, 0xff, 0xff];   // attribute 15, the message text

// A picture file of 1427 spans: a yellow block in rows 10 to 39 of the banner, columns
// 200 to 439, drawn many times over.
function testPicture() {
  const bytes = Buffer.alloc(1427 * 8);
  for (let i = 0; i < 1427; ++i) {
    bytes.writeInt16LE(14, i * 8);
    bytes.writeInt16LE(200, i * 8 + 2);
    bytes.writeInt16LE(439, i * 8 + 4);
    bytes.writeInt16LE(10 + (i % 30), i * 8 + 6);
  }
  return bytes;
}

let browser;
const servers = [];

before(async () => {
  fs.mkdirSync(outDir, {recursive: true});
  assert.ok(fs.existsSync(path.join(pageDir, 'vesmar.wasm')), `no built page in ${pageDir}`);
  browser = await startBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const s of servers) s.close();
});

// The page with the test picture as its data file or with none; `withSound` false: a browser
// that gives the page no audio.
async function openPage(withData, {withSound = true} = {}) {
  const {server, url} = await servePage(pageDir, {'vesmar.bin': withData ? testPicture() : null});
  servers.push(server);
  const page = await browser.context.newPage();
  if (!withSound) await page.addInitScript(() => { delete window.AudioContext; });
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(url);
  return {page, problems};
}

// The colour of one pixel of the 640 x 350 screen, as the canvas holds it.
function pixel(page, x, y) {
  return page.evaluate(([px, py]) => {
    const data = document.getElementById('canvas').getContext('2d').getImageData(px, py, 1, 1).data;
    return [data[0], data[1], data[2]];
  }, [x, y]);
}

function waitForPixel(page, x, y, rgb, timeout = 10000) {
  return page.waitForFunction(([px, py, want]) => {
    const data = document.getElementById('canvas').getContext('2d').getImageData(px, py, 1, 1).data;
    return data[0] === want[0] && data[1] === want[1] && data[2] === want[2];
  }, [x, y, rgb], {timeout});
}

const stats = (page) => page.evaluate(() => window.vesmarPage.stats);

// The title's timing, from the page's own clocks (seconds on the page's clock, which is the
// sound's while sound plays): its pace from the show's first wait to its end against the 232.7
// ticks scheduled; the frames shown against the display's refreshes; when each thump of the
// bursts was heard (where the audio thread played its first sound) after the moment the show
// played it, and when each frame was seen after the moment it shows: the difference of the two
// is how far picture and sound of the same moment are apart.
function titleFigures(page) {
  return page.evaluate(() => {
    const p = window.vesmarPage;
    const st = p.stats;
    const f = p.figures;
    const schedule = 232.7 / 18.2;
    const end = p.origin + st.titleEndClock;
    const thumps = [];
    for (const start of f.audible.slice(1)) {  // the logo's tone comes first
      let heard = null;
      for (const h of f.heard) if (Math.abs(h - start - st.lead) < 0.05) heard = h;
      if (heard !== null) thumps.push({start, delay: heard - start});
    }
    const offsets = [];
    let held = 0;
    let framesShown = 0;
    for (let i = 0; i < f.shown.length; i += 3) {
      const [moment, seen, wasHeld] = f.shown.slice(i, i + 3);
      if (moment > end) break;
      ++framesShown;
      // The second frame of a flicker set and undone waits a refresh for the first.
      if (wasHeld) {
        ++held;
        continue;
      }
      let near = null;
      for (const t of thumps) if (near === null || Math.abs(t.start - moment) < Math.abs(near.start - moment)) near = t;
      if (near && Math.abs(near.start - moment) < 0.2) offsets.push((seen - moment) - near.delay);
    }
    return {
      // A browser that holds the page up for longer than a late timer (a stall of a busy
      // machine) costs the show that time; the page counts it, and it is left out here.
      lost: st.lostToStalls || 0,
      pace: (st.titleEndClock - st.firstWait - (st.lostToStalls || 0)) / schedule,
      // The page's clock (the audio output's) against the browser's steady clock.
      clockRate: (st.titleEndClock - st.firstWait) / (st.steady.titleEndClock - st.steady.firstWait),
      paceFromStart: st.titleEndClock / schedule,
      firstWait: st.firstWait,
      titleSeconds: st.titleEndClock,
      thumps: f.audible.length - 1,
      heard: thumps.length,
      soundDelays: thumps.map((t) => t.delay),
      offsets,
      held,
      framesShown,
      lead: st.lead,
      latency: [st.outputLatency, st.baseLatency, st.measuredLatency],
      refreshesPerSecond: st.refreshes / (p.clock() / 1000 - p.origin),
    };
  });
}

const sorted = (list) => [...list].sort((a, b) => a - b);
const ms = (v) => (v * 1000).toFixed(1);
const pageState = (page) => page.evaluate(() => document.body.dataset.state);

test('the show plays: start by click, title, a key in the growth ends it, play again', async () => {
  const {page, problems} = await openPage(true);
  await page.locator('#overlay-text', {hasText: 'Click or press a key to start'}).waitFor({timeout: 15000});
  assert.match(await page.locator('#keys').innerText(), /any key ends the show/);
  // The screen is 4:3 in the window and in full screen; the button does not start the show.
  const box = await page.locator('#screen').boundingBox();
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `screen ${box.width} x ${box.height}`);
  await page.locator('#fullscreen').click();
  await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === 'frame');
  const full = await page.locator('#screen').boundingBox();
  const view = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
  assert.ok(Math.abs(full.width / full.height - 4 / 3) < 0.01, `full screen ${full.width} x ${full.height}`);
  assert.ok(Math.abs(full.height - view[1]) < 2 || Math.abs(full.width - view[0]) < 2, 'it fills the screen');
  assert.equal(await pageState(page), 'ready');
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => !document.fullscreenElement);

  await page.locator('#overlay').click();
  await page.locator('#over').waitFor();
  const keysLine = await page.locator('#keys').boundingBox();
  assert.ok(keysLine.height < 30, 'the keys are explained in one line beside the buttons');

  // The banner frame's top and bottom rows, and the picture inside it, within a few seconds.
  for (const [x, y] of [[0, 100], [320, 100], [639, 100], [0, 149], [320, 149], [639, 149]]) {
    await waitForPixel(page, x, y, BLUE);
  }
  await waitForPixel(page, 320, 125, YELLOW);
  assert.deepEqual(await pixel(page, 320, 99), [0, 0, 0], 'above the banner stays black');
  await page.screenshot({path: path.join(outDir, 'title.png')});

  // The title ends when the show first empties its key buffer; then the field grows.
  await page.waitForFunction(() => window.vesmarPage.stats.titleEnd !== undefined, null, {timeout: 30000});
  const title = await stats(page);
  await page.waitForTimeout(1500);
  // Everything of the title has been heard and seen by now.
  const timing = await titleFigures(page);
  await page.screenshot({path: path.join(outDir, 'growth.png')});
  assert.equal(await pageState(page), 'running', 'the growth goes on until a key');
  await page.keyboard.press('x');
  await page.locator('#status', {hasText: 'The show has ended.'}).waitFor({timeout: 10000});
  const ended = await stats(page);
  assert.equal(await page.locator('#again').isVisible(), true);
  assert.equal(await pageState(page), 'ended');
  await page.screenshot({path: path.join(outDir, 'ended.png')});

  const schedule = 232.7 / 18.2;
  const offsets = sorted(timing.offsets);
  const within = offsets.filter((v) => Math.abs(v) <= 0.02).length;
  console.log(`title: ${timing.titleSeconds.toFixed(3)} s against ${schedule.toFixed(3)} s scheduled ` +
    `(${timing.paceFromStart.toFixed(5)}; from the first wait at ${ms(timing.firstWait)} ms, less ` +
    `${ms(timing.lost)} ms lost to stalls: ${timing.pace.toFixed(5)}; the page's clock ran ` +
    `${timing.clockRate.toFixed(5)} of the steady clock); ` +
    `frames shown ${timing.framesShown} (${(timing.framesShown / timing.titleSeconds).toFixed(1)}/s) on ` +
    `${timing.refreshesPerSecond.toFixed(1)} refreshes/s; longest stretch without a turn for the browser ` +
    `${ms(ended.longestStretch)} ms; breaths ${ended.breaths || 0}`);
  console.log(`sound at ${ended.sampleRate} Hz, heard ${ms(timing.lead)} ms after its moment (output latency ` +
    `${timing.latency.map((v) => ms(v || 0)).join(' / ')} ms reported / base / measured); ` +
    `${timing.heard} of ${timing.thumps} thumps heard; picture - sound over ${offsets.length} frames: min ${ms(offsets[0])}, ` +
    `median ${ms(offsets[offsets.length >> 1])}, max ${ms(offsets[offsets.length - 1])} ms, ${within} within 20 ms ` +
    `(${timing.held} second frames of a flicker a refresh later); stream ${JSON.stringify(ended.sound || null)}`);
  // The title keeps its schedule: a late timer that broke the tones' chain costs 0.5 %.
  assert.ok(timing.pace >= 1.0 && timing.pace <= 1.003, `title pace ${timing.pace}`);
  // The spiral bursts' low tones have reached the speaker's stream whole: nothing came too late.
  assert.ok(ended.sampleRate > 0, 'the page has sound');
  assert.ok(ended.sound && ended.sound.audible > 0, 'tones were heard');
  // Without a stall it never ran dry; a stall may cost what fell into it.
  const dry = (ended.sound.missing + ended.sound.late) / ended.sampleRate;
  assert.ok(dry <= (timing.lost > 0 ? timing.lost + 0.1 : 0), `sound missing for ${ms(dry)} ms`);
  // Each thump is heard where the show put it, the picture of its pass is seen with it.
  assert.equal(timing.thumps, 147);
  const thumpsLost = timing.lost > 0 ? Math.ceil((timing.lost + 0.1) / (1.1 / 18.2)) : 0;
  assert.ok(timing.heard >= 147 - thumpsLost, `thumps heard: ${timing.heard}`);
  assert.ok(offsets.length >= 100, `frames with sound: ${offsets.length}`);
  for (const d of timing.soundDelays) assert.ok(Math.abs(d - timing.lead) < 0.002, `thump heard ${ms(d)} ms after its moment`);
  assert.ok(Math.abs(offsets[offsets.length >> 1]) <= 0.01, `median picture - sound ${ms(offsets[offsets.length >> 1])} ms`);
  assert.ok(within >= 0.9 * offsets.length, `picture - sound within 20 ms: ${within} of ${offsets.length}`);
  // At most one frame per refresh.
  assert.ok(timing.framesShown <= timing.refreshesPerSecond * timing.titleSeconds);

  // Play again: the title starts over from a cleared screen.
  await page.locator('#again').click();
  await waitForPixel(page, 320, 100, BLUE);
  assert.equal(await pageState(page), 'running');

  // Start over stops the running show and starts a new one.
  const runs = await page.evaluate(() => window.vesmarPage.runs);
  await page.locator('#over').click();
  await page.waitForFunction((n) => window.vesmarPage.runs > n, runs, {timeout: 10000});
  await waitForPixel(page, 320, 149, BLUE);
  assert.equal(await pageState(page), 'running');
  assert.deepEqual(problems, []);
  await page.close();
});

test('without sound the pictures are drawn at once and the title keeps its time on the page\'s clock', async () => {
  const {page, problems} = await openPage(true, {withSound: false});
  await page.locator('#overlay-text', {hasText: 'Click or press a key to start'}).waitFor({timeout: 15000});
  await page.locator('#overlay').click();
  await page.locator('#status', {hasText: 'Playing without sound'}).waitFor({timeout: 10000});
  // The first thump of the bursts comes after the logo's two pauses of 36 ticks and the glitter.
  await page.waitForFunction(() => window.vesmarPage.figures && window.vesmarPage.figures.audible.length >= 3,
    null, {timeout: 30000});
  await page.waitForTimeout(300);
  const t = await page.evaluate(() => {
    const p = window.vesmarPage;
    const f = p.figures;
    let latest = 0;
    for (let i = 0; i < f.shown.length; i += 3) latest = Math.max(latest, f.shown[i + 1] - f.shown[i]);
    return {lead: p.stats.lead, sampleRate: p.stats.sampleRate, shown: f.shown.length / 3,
      firstThump: f.audible[1] - p.origin - p.stats.firstWait, latest};
  });
  console.log(`without sound: first thump ${t.firstThump.toFixed(4)} s after the first wait (72 ticks: ` +
    `${(72 / 18.2).toFixed(4)} s); ${t.shown} frames, drawn at most ${ms(t.latest)} ms after their moment`);
  assert.equal(t.sampleRate, 0);
  assert.equal(t.lead, 0);
  assert.ok(t.shown >= 3, 'frames were drawn');
  // A frame waits at most for the next refresh (and a busy moment of the browser).
  assert.ok(t.latest < 0.1, `a frame drawn ${ms(t.latest)} ms after its moment`);
  assert.ok(t.firstThump >= 72 / 18.2 && t.firstThump <= 72 / 18.2 * 1.003 + 0.025, `first thump at ${t.firstThump}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('without vesmar.bin the show stops with its message on the canvas and the page', async () => {
  const {page, problems} = await openPage(false);
  await page.locator('#overlay-text', {hasText: 'Click or press a key to start'}).waitFor({timeout: 15000});
  await page.keyboard.press('Enter');
  await page.locator('#status', {hasText: 'Data file missing or corrupted!'}).waitFor({timeout: 10000});
  assert.equal(await pageState(page), 'failed');
  // The message stands on the first text line, in white on black; nothing else was drawn.
  const row = await page.evaluate(() => {
    const data = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 640, 14).data;
    let white = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] === 255 && data[i + 1] === 255 && data[i + 2] === 255) ++white;
    return white;
  });
  assert.ok(row > 100, `white text pixels on the first line: ${row}`);
  assert.deepEqual(await pixel(page, 320, 100), [0, 0, 0], 'no banner');
  assert.deepEqual(await pixel(page, 320, 200), [0, 0, 0]);
  assert.equal(await page.locator('#again').isVisible(), true);
  await page.screenshot({path: path.join(outDir, 'failed.png')});
  assert.deepEqual(problems.filter((p) => !p.includes('404')), []);
  await page.close();
});

test('calm: through the title the background never flickers; the switch is remembered', async () => {
  const {page, problems} = await openPage(true);
  await page.locator('#overlay-text', {hasText: 'Click or press a key to start'}).waitFor({timeout: 15000});
  await page.locator('#calm').click();
  assert.equal(await page.locator('#calm').getAttribute('aria-pressed'), 'true');
  assert.equal(await pageState(page), 'ready', 'the switch does not start the show');
  // Every frame put on the canvas is looked at. A flicker gives the background, all of it, a
  // colour: most of the screen above and below the banner lit (the dots that rain at the
  // title's end are a few).
  await page.evaluate(() => {
    const p = window.vesmarPage;
    const present = p.present.bind(p);
    p.looked = 0;
    p.lit = 0;
    p.present = (rgba, ...rest) => {
      present(rgba, ...rest);
      p.looked++;
      let lit = 0;
      let all = 0;
      for (const y of [0, 50, 99, 200, 300, 349]) {
        for (let x = 0; x < 640; x += 4, ++all) {
          const i = (y * 640 + x) * 4;
          if (rgba[i] || rgba[i + 1] || rgba[i + 2]) ++lit;
        }
      }
      if (lit > all / 2) p.lit++;
    };
  });
  await page.locator('#overlay').click();
  await waitForPixel(page, 320, 100, BLUE);
  await page.waitForFunction(() => window.vesmarPage.stats.titleEnd !== undefined, null, {timeout: 30000});
  const {looked, lit} = await page.evaluate(() => ({looked: window.vesmarPage.looked, lit: window.vesmarPage.lit}));
  console.log(`calm title: ${looked} frames, ${lit} with a lit background`);
  assert.ok(looked > 50, `only ${looked} frames`);
  assert.equal(lit, 0, 'the background flickered in calm mode');
  await page.reload();
  await page.locator('#overlay-text', {hasText: 'Click or press a key to start'}).waitFor({timeout: 15000});
  assert.equal(await page.locator('#calm').getAttribute('aria-pressed'), 'true', 'calm is remembered');
  assert.deepEqual(problems, []);
  await page.close();
});
