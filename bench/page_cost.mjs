// SPDX-License-Identifier: GPL-2.0-or-later
// What the page costs a browser: CPU of the browser's processes (all of them: the browser, the
// page's renderer or content process, the audio and GPU processes), read from /proc, during the
// title and during the field, beside the same browser showing a blank page for as long; and the
// bytes a first visit fetches. Usage (bench/page-cost.sh runs it):
//   node bench/page_cost.mjs --site DIR --engine chromium|firefox
import fs from 'node:fs';
import {servePage, startBrowser} from '../tests/web/harness.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, value, i, all) =>
  (i % 2 === 0 ? [...pairs, [value.replace(/^--/, ''), all[i + 1]]] : pairs), []));
const engine = args.engine || 'chromium';
const HZ = 100;  // the kernel's clock ticks per second in /proc/PID/stat (USER_HZ)
const sleep = (s) => new Promise((resolve) => setTimeout(resolve, s * 1000));

// Every process under `root`, with what it is and its CPU ticks so far.
function tree(root) {
  const parents = new Map();
  const ticks = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  const kinds = {};
  for (const [pid, t] of ticks) {
    if (!inTree(pid)) continue;
    let kind = 'browser';
    try {
      // Chromium writes its switches into one string.
      const line = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/).filter(Boolean);
      const type = line.find((a) => a.startsWith('--type='));
      const sub = line.find((a) => a.startsWith('--utility-sub-type='));
      if (type) kind = sub ? sub.replace(/^.*=/, '').replace(/\..*$/, '') : type.slice(7);
      else if (line.includes('-contentproc')) kind = line[line.length - 1] || 'content';
    } catch {
      continue;
    }
    kinds[kind] = (kinds[kind] || 0) + t;
  }
  return kinds;
}

// CPU / wall of each kind of process over `seconds`.
async function cpu(root, seconds) {
  const before = tree(root);
  await sleep(seconds);
  const after = tree(root);
  const out = {};
  let all = 0;
  for (const [kind, t] of Object.entries(after)) {
    const used = (t - (before[kind] || 0)) / HZ / seconds;
    out[kind] = used;
    all += used;
  }
  return {all, kinds: out};
}

const show = (c) => `${c.all.toFixed(4)}  (${Object.entries(c.kinds).filter(([, v]) => v > 0.0005)
  .map(([k, v]) => `${k} ${v.toFixed(3)}`).join(', ')})`;

const browser = await startBrowser(engine);
const blankServer = await servePage(args.site, {'index.html': Buffer.from('<!doctype html><title>blank</title>')});
const served = await servePage(args.site);
try {
  const page = await browser.newPage();
  await page.goto(blankServer.url);
  await sleep(3);
  const blank = await cpu(browser.pid, 12);

  await page.goto(served.url);
  await page.waitForFunction(() => document.body.dataset.state === 'ready', {timeout: 60000});
  const loaded = {...served.sent};
  await page.waitForFunction(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    return registration && registration.active && registration.active.state === 'activated';
  }, {timeout: 60000});
  const kept = {...served.sent};
  await page.click('#overlay');
  await sleep(0.5);
  const title = await cpu(browser.pid, 11.5);
  await page.waitForFunction(() => window.vesmarPage.figures.stats.titleEnd !== undefined, {timeout: 60000});
  await sleep(5);
  const field = await cpu(browser.pid, 15);
  const sound = await page.evaluate(() => window.vesmarPage.figures.stats.sampleRate);
  console.log(`The page in headless ${engine} (${sound ? `sound at ${sound} Hz` : 'no sound'}), ${browser.pid ? '' : 'no pid, '}` +
    'CPU / wall of all its processes:');
  console.log(`  a blank page, 12 s:     ${show(blank)}`);
  console.log(`  the title, 11.5 s:      ${show(title)}`);
  console.log(`  the field, 15 s:        ${show(field)}`);
  console.log(`  the title less blank:   ${(title.all - blank.all).toFixed(4)};  the field less blank: ${(field.all - blank.all).toFixed(4)}`);
  console.log(`  bytes of a first visit: ${loaded.bytes} in ${loaded.requests} requests to start; ` +
    `${kept.bytes} in ${kept.requests} once the service worker has kept its copy`);
  console.log(`figure ${engine}_title_cpu ${title.all.toFixed(4)}`);
  console.log(`figure ${engine}_field_cpu ${field.all.toFixed(4)}`);
  console.log(`figure ${engine}_blank_cpu ${blank.all.toFixed(4)}`);
  console.log(`figure ${engine}_first_visit_bytes ${loaded.bytes}`);
} finally {
  await browser.close();
  await served.stop();
  await blankServer.stop();
}
