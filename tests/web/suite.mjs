// SPDX-License-Identifier: GPL-2.0-or-later
// The page in a headless browser, as a person uses it: load it, click to start, watch the title
// (its pace, and picture against sound, from the page's own clocks), press a key during the
// growth, see the end and play again; the page without sound; the page without its data file;
// calm mode, by the switch, the address and the viewer's system; the folder served by a plain
// static server, then again with the server gone; the screen kept awake; a show replayed by its
// number, call for call as the recorder plays it. The same tests, with the same bounds, run in
// Chromium and in Firefox.
import {describe, test, before, after, afterEach} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {servePage, startBrowser} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const siteDir = process.env.VESMAR_SITE_DIR || path.join(here, '../../build-web/site');
const recorder = process.env.VESMAR_RECORD ? path.resolve(process.env.VESMAR_RECORD) : '';
const outDir = path.join(here, 'out');

// EGA colours as the canvas shows them.
const BLUE = [0x00, 0x00, 0xaa];    // attribute 1, the banner frame
const YELLOW = [0xff, 0xff, 0x55];  // attribute 14, the test picture's colour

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

const sorted = (list) => [...list].sort((a, b) => a - b);
const ms = (v) => (v * 1000).toFixed(1);
const pageState = (page) => page.evaluate(() => document.body.dataset.state);
const stats = (page) => page.evaluate(() => window.vesmarPage.figures.stats);

function waitForText(page, selector, text, timeout = 15000) {
  return page.waitForFunction((s, t) => {
    const element = document.querySelector(s);
    return element && element.textContent.includes(t);
  }, {timeout}, selector, text);
}

const waitForReady = (page) => waitForText(page, '#overlay-text', 'Click or press a key to start', 30000);

// The colour of one pixel of the 640 x 350 screen, as the canvas holds it.
function pixel(page, x, y) {
  return page.evaluate((px, py) => {
    const data = document.getElementById('canvas').getContext('2d').getImageData(px, py, 1, 1).data;
    return [data[0], data[1], data[2]];
  }, x, y);
}

function waitForPixel(page, x, y, rgb, timeout = 15000) {
  return page.waitForFunction((px, py, want) => {
    const data = document.getElementById('canvas').getContext('2d').getImageData(px, py, 1, 1).data;
    return data[0] === want[0] && data[1] === want[1] && data[2] === want[2];
  }, {timeout}, x, y, rgb);
}

async function visible(page, selector) {
  return page.$eval(selector, (element) => !element.hidden && element.getClientRects().length > 0);
}

// The title's timing, from the page's own clocks (seconds on the page's clock, which is the
// sound's while sound plays): its pace from the show's first wait to its end against the 232.7
// ticks scheduled; the frames shown against the display's refreshes; when each thump of the
// bursts was heard (where the audio thread played its first sound) after the moment the show
// played it, and when each frame was seen after the moment it shows: the difference of the two
// is how far picture and sound of the same moment are apart.
function titleFigures(page) {
  return page.evaluate(() => {
    const {figures: f, pictures} = window.vesmarPage;
    const st = f.stats;
    const schedule = 232.7 / 18.2;
    const end = f.origin + st.titleEndClock;
    // The title's own tones: the figures may be read a while after it ended (a busy machine),
    // when the growth's first sounds have come too.
    const audible = f.audible.filter((start) => start <= end);
    const thumps = [];
    for (const start of audible.slice(1)) {  // the logo's tone comes first
      let heard = null;
      for (const h of f.heard) if (Math.abs(h - start - st.lead) < 0.05) heard = h;
      if (heard !== null) thumps.push({start, delay: heard - start});
    }
    const offsets = [];
    let held = 0;
    let framesShown = 0;
    for (let i = 0; i < f.shown.length; i += 4) {
      const [moment, seen, wasHeld] = f.shown.slice(i, i + 4);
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
      thumps: audible.length - 1,
      heard: thumps.length,
      soundDelays: thumps.map((t) => t.delay),
      offsets,
      held,
      framesShown,
      lead: st.lead,
      latency: [st.outputLatency, st.baseLatency, st.measuredLatency, st.behind],
      refreshesPerSecond: st.refreshes / (pictures.clock.now() - f.origin),
    };
  });
}

export function pageTests(engine) {
  describe(engine, () => {
    let browser;
    const servers = [];

    before(async () => {
      fs.mkdirSync(outDir, {recursive: true});
      assert.ok(fs.existsSync(path.join(siteDir, 'vesmar.wasm')), `no built page in ${siteDir}`);
      browser = await startBrowser(engine);
    });

    // Everything is closed even when closing one thing fails: a server left listening would
    // keep the test process from ever ending.
    after(async () => {
      const failures = [];
      for (const close of [() => browser && browser.close(), ...servers.map((s) => () => s.stop())]) {
        try {
          await close();
        } catch (error) {
          failures.push(error);
        }
      }
      if (failures.length) throw failures[0];
    });

    // A test that failed half way leaves no page behind to run on behind the next one's.
    const pages = [];
    afterEach(async () => {
      for (const page of pages.splice(0)) await page.close().catch(() => {});
    });

    // The page with the test picture as its data file or with none; `withSound` false: a
    // browser that gives the page no audio.
    async function openPage(withData, {withSound = true, query = '', on = browser} = {}) {
      const served = await servePage(siteDir, {'vesmar.bin': withData ? testPicture() : null});
      servers.push(served);
      const page = await on.newPage();
      pages.push(page);
      if (!withSound) await page.evaluateOnNewDocument(() => { delete window.AudioContext; });
      const problems = [];
      page.on('pageerror', (error) => problems.push(String(error)));
      page.on('console', (message) => {
        if (message.type() === 'error') problems.push(message.text());
      });
      await page.goto(served.url + query);
      return {page, problems, served};
    }

    const shot = (page, name) => page.screenshot({path: path.join(outDir, `${engine}-${name}.png`)});

    test('the show plays: start by click, title, a key in the growth ends it, play again', async () => {
      const {page, problems} = await openPage(true);
      await waitForReady(page);
      assert.match(await page.$eval('#keys', (e) => e.textContent), /any key ends the show/);
      // The screen is 4:3 in the window and in full screen; the button does not start the show.
      const box = await (await page.$('#screen')).boundingBox();
      assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `screen ${box.width} x ${box.height}`);
      await page.click('#fullscreen');
      await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === 'frame');
      const full = await (await page.$('#screen')).boundingBox();
      const view = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
      assert.ok(Math.abs(full.width / full.height - 4 / 3) < 0.01, `full screen ${full.width} x ${full.height}`);
      assert.ok(Math.abs(full.height - view[1]) < 2 || Math.abs(full.width - view[0]) < 2, 'it fills the screen');
      assert.equal(await pageState(page), 'ready');
      await page.evaluate(() => document.exitFullscreen());
      await page.waitForFunction(() => !document.fullscreenElement);

      await page.click('#overlay');
      await page.waitForFunction(() => document.body.dataset.state === 'running');
      const keysLine = await (await page.$('#keys')).boundingBox();
      assert.ok(keysLine.height < 30, 'the keys are explained in one line beside the buttons');

      // The banner frame's top and bottom rows, and the picture inside it, within a few seconds.
      for (const [x, y] of [[0, 100], [320, 100], [639, 100], [0, 149], [320, 149], [639, 149]]) {
        await waitForPixel(page, x, y, BLUE);
      }
      await waitForPixel(page, 320, 125, YELLOW);
      assert.deepEqual(await pixel(page, 320, 99), [0, 0, 0], 'above the banner stays black');
      await shot(page, 'title');
      // The screen is kept awake while the show plays, where the browser offers it.
      const awake = await page.evaluate(() => {
        const a = window.vesmarPage.awake;
        return {supported: a.supported, held: a.held, counts: {...a.counts}, refusal: a.lastRefusal};
      });

      // The title ends when the show first empties its key buffer; then the field grows.
      await page.waitForFunction(() => window.vesmarPage.figures.stats.titleEnd !== undefined, {timeout: 40000});
      await new Promise((resolve) => setTimeout(resolve, 1500));
      // Everything of the title has been heard and seen by now.
      const timing = await titleFigures(page);
      const afterTitle = await stats(page);
      await shot(page, 'growth');
      assert.equal(await pageState(page), 'running', 'the growth goes on until a key');
      // Hidden behind another tab the page lets the screen sleep; shown again, it asks anew.
      const awakeNow = () => page.evaluate(() => ({held: window.vesmarPage.awake.held,
        counts: {...window.vesmarPage.awake.counts}}));
      const whileHidden = [];
      if (awake.supported && awake.counts.granted > 0) {
        const other = await browser.newPage();
        await other.bringToFront();
        await page.waitForFunction(() => document.hidden && !window.vesmarPage.awake.held, {timeout: 10000});
        whileHidden.push(await awakeNow());
        await page.bringToFront();
        await page.waitForFunction((n) => !document.hidden && window.vesmarPage.awake.counts.granted > n,
          {timeout: 10000}, awake.counts.granted);
        whileHidden.push(await awakeNow());
        await other.close();
      }
      await page.keyboard.press('x');
      await waitForText(page, '#status', 'The show has ended.', 10000);
      // The title's figures as they stood before the page was hidden.
      const ended = afterTitle;
      assert.equal(await visible(page, '#again'), true);
      assert.equal(await pageState(page), 'ended');
      const released = await page.evaluate(() => ({held: window.vesmarPage.awake.held,
        counts: {...window.vesmarPage.awake.counts}}));
      await shot(page, 'ended');

      const schedule = 232.7 / 18.2;
      const offsets = sorted(timing.offsets);
      const within = offsets.filter((v) => Math.abs(v) <= 0.02).length;
      console.log(`${engine}: title: ${timing.titleSeconds.toFixed(3)} s against ${schedule.toFixed(3)} s scheduled ` +
        `(${timing.paceFromStart.toFixed(5)}; from the first wait at ${ms(timing.firstWait)} ms, less ` +
        `${ms(timing.lost)} ms lost to stalls: ${timing.pace.toFixed(5)}; the page's clock ran ` +
        `${timing.clockRate.toFixed(5)} of the steady clock); ` +
        `frames shown ${timing.framesShown} (${(timing.framesShown / timing.titleSeconds).toFixed(1)}/s) on ` +
        `${timing.refreshesPerSecond.toFixed(1)} refreshes/s; longest stretch without a turn for the browser ` +
        `${ms(ended.longestStretch)} ms; breaths ${ended.breaths || 0}`);
      console.log(`${engine}: sound at ${ended.sampleRate} Hz, heard ${ms(timing.lead)} ms after its moment (output ` +
        `latency ${timing.latency.map((v) => ms(v || 0)).join(' / ')} ms reported / base / measured / stamps ahead); ` +
        `${timing.heard} of ${timing.thumps} thumps heard; picture - sound over ${offsets.length} frames: min ` +
        `${ms(offsets[0])}, median ${ms(offsets[offsets.length >> 1])}, max ${ms(offsets[offsets.length - 1])} ms, ` +
        `${within} within 20 ms (${timing.held} second frames of a flicker a refresh later); ` +
        `stream ${JSON.stringify(ended.sound || null)}`);
      console.log(`${engine}: screen wake lock: ${JSON.stringify(awake)}; hidden and shown again ` +
        `${JSON.stringify(whileHidden)}; after the end ${JSON.stringify(released)}`);
      // The title keeps its schedule: a late timer that broke the tones' chain costs 0.5 %. A
      // show cannot run fast: a pace a little under 1 is the clocks' own measurement.
      assert.ok(timing.pace >= 0.997 && timing.pace <= 1.003, `title pace ${timing.pace}`);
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
      // Asked for while the show plays, and let go at its end.
      if (awake.supported) {
        assert.ok(awake.counts.asked >= 1, 'the screen wake lock was asked for');
        if (awake.counts.granted > 0) {
          assert.equal(awake.held, true, 'the wake lock is held while the show plays');
          assert.equal(whileHidden[0].held, false, 'let go while hidden');
          assert.equal(whileHidden[1].held, true, 'taken again when shown');
          assert.equal(released.held, false, 'the wake lock is let go at the end');
          assert.equal(released.counts.released, released.counts.granted);
        }
      }

      // Play again: the title starts over from a cleared screen.
      await page.click('#again');
      await waitForPixel(page, 320, 100, BLUE);
      assert.equal(await pageState(page), 'running');
      // A tap on the screen is a key for the show (it may cut the title's pause short).
      const stamp = await page.evaluate(() => window.vesmarPage.bridge.keyStamp);
      const screen = await (await page.$('#screen')).boundingBox();
      await page.touchscreen.tap(screen.x + screen.width / 2, screen.y + screen.height / 2);
      await page.waitForFunction((s) => window.vesmarPage.bridge.keyStamp === s + 1, {timeout: 5000}, stamp);

      // Start over stops the running show and starts a new one.
      const runs = await page.evaluate(() => window.vesmarPage.figures.runs);
      await page.click('#over');
      await page.waitForFunction((n) => window.vesmarPage.figures.runs > n, {timeout: 10000}, runs);
      await waitForPixel(page, 320, 149, BLUE);
      assert.equal(await pageState(page), 'running');
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('without sound the pictures are drawn at once and the title keeps its time on the page\'s clock', async () => {
      const {page, problems} = await openPage(true, {withSound: false});
      await waitForReady(page);
      await page.click('#overlay');
      await waitForText(page, '#status', 'Playing without sound', 10000);
      // The first thump of the bursts comes after the logo's two pauses of 36 ticks and the glitter.
      await page.waitForFunction(() => window.vesmarPage.figures.audible.length >= 3, {timeout: 30000});
      await new Promise((resolve) => setTimeout(resolve, 300));
      const t = await page.evaluate(() => {
        const f = window.vesmarPage.figures;
        let latest = 0;
        let mostRefreshes = 0;
        for (let i = 0; i < f.shown.length; i += 4) {
          latest = Math.max(latest, f.shown[i + 1] - f.shown[i]);
          mostRefreshes = Math.max(mostRefreshes, f.shown[i + 3]);
        }
        return {lead: f.stats.lead, sampleRate: f.stats.sampleRate, shown: f.shown.length / 4,
          firstThump: f.audible[1] - f.origin - f.stats.firstWait, latest, mostRefreshes};
      });
      console.log(`${engine}: without sound: first thump ${t.firstThump.toFixed(4)} s after the first wait (72 ticks: ` +
        `${(72 / 18.2).toFixed(4)} s); ${t.shown} frames, drawn at most ${ms(t.latest)} ms and ${t.mostRefreshes} ` +
        'display refreshes after their moment');
      assert.equal(t.sampleRate, 0);
      assert.equal(t.lead, 0);
      assert.ok(t.shown >= 3, 'frames were drawn');
      // A frame waits for the next refresh at most, and the show's clock may stand behind the
      // page's by a late timer forgiven (25 ms): counted in refreshes, which a busy browser
      // gives fewer of, not in milliseconds.
      assert.ok(t.mostRefreshes <= 4, `a frame drawn ${t.mostRefreshes} refreshes after its moment`);
      assert.ok(t.firstThump >= 72 / 18.2 - 0.001 && t.firstThump <= 72 / 18.2 * 1.003 + 0.025, `first thump at ${t.firstThump}`);
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('without vesmar.bin the show stops with its message on the canvas and the page', async () => {
      const {page, problems} = await openPage(false);
      await waitForReady(page);
      await page.keyboard.press('Enter');
      await waitForText(page, '#status', 'Data file missing or corrupted!', 10000);
      assert.match(await page.$eval('#status', (e) => e.textContent), /there is no vesmar\.bin beside the page/);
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
      assert.equal(await visible(page, '#again'), true);
      await shot(page, 'failed');
      assert.deepEqual(problems.filter((p) => !/404|Not Found/i.test(p)), []);
      await page.close();
    });

    test('without vesmar.wasm the page says what failed and what to do', async () => {
      const served = await servePage(siteDir, {'vesmar.wasm': null});
      servers.push(served);
      const page = await browser.newPage();
      await page.goto(served.url);
      await page.waitForFunction(() => document.body.dataset.state === 'broken', {timeout: 15000});
      const text = await page.$eval('#overlay-text', (e) => e.textContent);
      assert.match(text, /vesmar\.wasm is not on the server \(HTTP 404\)\. Put every file of the page's folder/);
      assert.doesNotMatch(text, /Aborted|ASSERTIONS|async and sync/);
      await page.close();
    });

    test('calm: through the title the background never flickers; the switch is remembered; the address wins', async () => {
      const {page, problems, served} = await openPage(true);
      await waitForReady(page);
      await page.click('#calm');
      assert.equal(await page.$eval('#calm', (e) => e.getAttribute('aria-pressed')), 'true');
      assert.equal(await pageState(page), 'ready', 'the switch does not start the show');
      // Every frame put on the canvas is looked at. A flicker gives the background, all of it, a
      // colour: most of the screen above and below the banner lit (the dots that rain at the
      // title's end are a few).
      await page.evaluate(() => {
        const f = window.vesmarPage.figures;
        f.looked = 0;
        f.lit = 0;
        f.onPicture = (rgba) => {
          f.looked++;
          let lit = 0;
          let all = 0;
          for (const y of [0, 50, 99, 200, 300, 349]) {
            for (let x = 0; x < 640; x += 4, ++all) {
              const i = (y * 640 + x) * 4;
              if (rgba[i] || rgba[i + 1] || rgba[i + 2]) ++lit;
            }
          }
          if (lit > all / 2) f.lit++;
        };
      });
      await page.click('#overlay');
      await waitForPixel(page, 320, 100, BLUE);
      await page.waitForFunction(() => window.vesmarPage.figures.stats.titleEnd !== undefined, {timeout: 40000});
      const {looked, lit} = await page.evaluate(() => ({looked: window.vesmarPage.figures.looked,
        lit: window.vesmarPage.figures.lit}));
      console.log(`${engine}: calm title: ${looked} frames, ${lit} with a lit background`);
      assert.ok(looked > 50, `only ${looked} frames`);
      assert.equal(lit, 0, 'the background flickered in calm mode');
      await page.reload();
      await waitForReady(page);
      assert.equal(await page.$eval('#calm', (e) => e.getAttribute('aria-pressed')), 'true', 'calm is remembered');
      // The address's value is read: ?calm=0 and ?calm=false turn it off, ?calm and ?calm=1 on.
      for (const [query, want] of [['?calm=0', 'false'], ['?calm=false', 'false'], ['?calm', 'true'], ['?calm=1', 'true']]) {
        await page.goto(served.url + query);
        await waitForReady(page);
        assert.equal(await page.$eval('#calm', (e) => e.getAttribute('aria-pressed')), want, query);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('calm by the viewer\'s system: less motion asked for turns it on unless turned off on the page', async () => {
      // Chromium emulates the setting for a page; Firefox takes it as a setting of its own.
      const own = engine === 'firefox' ? await startBrowser(engine, {prefs: {'ui.prefersReducedMotion': 1}}) : browser;
      try {
        const {page} = await openPage(true, {on: own});
        if (engine === 'chromium') {
          await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
          await page.reload();
        }
        await waitForReady(page);
        assert.equal(await page.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches), true);
        assert.equal(await page.$eval('#calm', (e) => e.getAttribute('aria-pressed')), 'true', 'calm by less motion');
        await page.click('#calm');
        await page.reload();
        await waitForReady(page);
        assert.equal(await page.$eval('#calm', (e) => e.getAttribute('aria-pressed')), 'false', 'the viewer turned it off');
        await page.close();
      } finally {
        if (own !== browser) await own.close();
      }
    });

    test('the folder as built, from a plain static server, and again with the server gone', async () => {
      // python3's file server, as any static host serves files: no special headers.
      const port = await new Promise((resolve) => {
        const probe = net.createServer().listen(0, '127.0.0.1', () => {
          const p = probe.address().port;
          probe.close(() => resolve(p));
        });
      });
      const server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', siteDir],
        {stdio: 'ignore'});
      const url = `http://127.0.0.1:${port}/`;
      const page = await browser.newPage();
      try {
        for (let tries = 0; ; ++tries) {
          try {
            await page.goto(url);
            break;
          } catch (error) {
            if (tries > 100) throw error;
            await new Promise((resolve) => setTimeout(resolve, 100));
          }
        }
        await waitForReady(page);
        // The service worker has kept the page's files once it controls the page.
        await page.waitForFunction(async () => {
          const registration = await navigator.serviceWorker.getRegistration();
          return registration && registration.active && registration.active.state === 'activated' &&
            (await caches.keys()).length === 1;
        }, {timeout: 30000});
        const manifest = await page.evaluate(async () => {
          const response = await fetch(document.querySelector('link[rel=manifest]').href);
          return response.json();
        });
        assert.equal(manifest.name, 'vesmar');
        assert.ok(['fullscreen', 'standalone'].includes(manifest.display));
        assert.ok(manifest.icons.some((icon) => icon.sizes === '512x512'));
        await page.click('#overlay');
        await waitForPixel(page, 320, 100, BLUE);
        await page.click('#over');
      } finally {
        server.kill();
      }
      await new Promise((resolve) => server.once('exit', resolve));
      // No server: the page, its show and its data file come from what the worker kept.
      await page.reload();
      await waitForReady(page);
      await page.click('#overlay');
      await waitForPixel(page, 320, 100, BLUE);
      assert.equal(await pageState(page), 'running');
      await shot(page, 'offline');
      await page.close();
    });

    test('opened from a file, the page says in one sentence how to serve it', async () => {
      const page = await browser.newPage();
      await page.goto(`file://${path.resolve(siteDir)}/index.html`);
      await page.waitForFunction(() => document.body.dataset.state === 'broken', {timeout: 15000});
      assert.match(await page.$eval('#overlay-text', (e) => e.textContent),
        /^This page must be served, not opened as a file: in its folder run "python3 -m http.server 8000" and open http:\/\/localhost:8000\/\.$/);
      await page.close();
    });

    test('a new build replaces the kept one whole', async () => {
      // A copy of the folder, served, visited and kept; then a build with one file changed
      // (its worker stamped anew, as the build does).
      const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'vesmar-site-'));
      for (const name of fs.readdirSync(siteDir)) fs.copyFileSync(path.join(siteDir, name), path.join(copy, name));
      const served = await servePage(copy);
      servers.push(served);
      const page = await browser.newPage();
      const keptCaches = () => page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        if (!registration || !registration.active || registration.active.state !== 'activated') return null;
        return caches.keys();
      });
      try {
        await page.goto(served.url);
        await waitForReady(page);
        await page.waitForFunction(async () => {
          const registration = await navigator.serviceWorker.getRegistration();
          return registration && registration.active && registration.active.state === 'activated';
        }, {timeout: 30000});
        const [before] = await keptCaches();
        fs.appendFileSync(path.join(copy, 'page.css'), '/* the next build */\n');
        const stamped = spawnSync('cmake', [`-DSITE=${copy}`, `-DTEMPLATE=${path.join(here, '../../frontends/web/sw.js.in')}`,
          '-P', path.join(here, '../../frontends/web/stamp.cmake')], {encoding: 'utf8'});
        assert.equal(stamped.status, 0, stamped.stderr);
        await page.reload();
        await page.waitForFunction(async (old) => {
          const names = await caches.keys();
          const registration = await navigator.serviceWorker.getRegistration();
          return names.length === 1 && names[0] !== old && registration.active && registration.active.state === 'activated';
        }, {timeout: 30000}, before);
        // Every kept file is the new build's, byte for byte.
        const kept = await page.evaluate(async () => {
          const cache = await caches.open((await caches.keys())[0]);
          const out = {};
          for (const request of await cache.keys()) {
            out[new URL(request.url).pathname] = new Uint8Array(await (await cache.match(request)).arrayBuffer()).length;
          }
          return out;
        });
        for (const name of fs.readdirSync(copy).filter((n) => n !== 'sw.js')) {
          assert.equal(kept[`/${name}`], fs.statSync(path.join(copy, name)).size, `${name} as the new build has it`);
        }
        await page.reload();
        await waitForReady(page);
        assert.match(await page.evaluate(async () => (await fetch('page.css')).text()), /the next build/);
      } finally {
        await page.close();
        fs.rmSync(copy, {recursive: true, force: true});
      }
    });

    test('a show replayed by its number: ?show=S makes the recorder\'s calls for --time S', {skip: !recorder && 'no recorder'}, async () => {
      const start = '34103.52';
      const calls = 4000;
      const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vesmar-show-'));
      fs.writeFileSync(path.join(work, 'vesmar.bin'), testPicture());
      const recorded = spawnSync(recorder, ['--time', start, '--max-calls', String(calls), '--trace', '-'],
        {cwd: work, encoding: 'utf8', maxBuffer: 1 << 26});
      fs.rmSync(work, {recursive: true, force: true});
      assert.equal(recorded.status, 0, recorded.stderr);
      const {page, problems} = await openPage(true, {query: `?show=${start}&calls=${calls}`});
      await waitForReady(page);
      await page.click('#overlay');
      await waitForText(page, '#status', `cut after its first ${calls} calls`, 60000);
      const played = await page.evaluate(() => window.vesmarPage.figures.calls);
      const want = recorded.stdout.split('\n');
      const got = played.split('\n');
      assert.equal(got[1], `timerSeconds -> ${start}`, 'seeded by the hundredths asked for');
      let first = 0;
      while (first < want.length && want[first] === got[first]) ++first;
      assert.equal(first, want.length, `the page's call ${first + 1} is '${got[first]}', the recorder's '${want[first]}'`);
      // The number is shown on request, with a link that replays it.
      assert.equal(await visible(page, '#show-panel'), false, 'the number is shown only when asked for');
      await page.click('#number');
      assert.match(await page.$eval('#show-text', (e) => e.textContent), new RegExp(`show ${start.replace('.', '\\.')}`));
      await page.click('#share');
      await page.waitForFunction(() => window.vesmarPage.figures.shared !== undefined);
      const shared = await page.evaluate(() => window.vesmarPage.figures.shared);
      assert.equal(new URL(shared).search, `?show=${start}`);
      await shot(page, 'number');
      assert.deepEqual(problems, []);
      await page.close();
    });
  });
}
