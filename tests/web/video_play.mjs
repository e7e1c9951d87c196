// SPDX-License-Identifier: GPL-2.0-or-later
// A video the recorder wrote, played in headless Chromium's <video> as a person's browser
// plays it: served over HTTP on 127.0.0.1, time must run, and the frame at 1 s drawn onto a
// canvas must show the picture's blue block (the banner frame's blue, attribute 1) and its
// yellow one within 2 levels.
//   node video_play.mjs FILE.mp4
import fs from 'node:fs';
import http from 'node:http';
import {startBrowser} from './harness.mjs';

const file = process.argv[2];
if (!file) throw new Error('usage: node video_play.mjs FILE.mp4');
const video = fs.readFileSync(file);


// Serves the page and the video, with byte ranges as a browser asks for them.
const page = `<!doctype html><html><body style="margin:0;background:#000">
<video id="v" muted playsinline src="show.mp4"></video></body></html>`;
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname;
  if (name === '/') {
    response.writeHead(200, {'Content-Type': 'text/html'}).end(page);
    return;
  }
  if (name !== '/show.mp4') {
    response.writeHead(404).end();
    return;
  }
  const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range || '');
  if (!range) {
    response.writeHead(200, {'Content-Type': 'video/mp4', 'Content-Length': video.length, 'Accept-Ranges': 'bytes'});
    response.end(video);
    return;
  }
  const start = Number(range[1]);
  const end = range[2] ? Math.min(Number(range[2]), video.length - 1) : video.length - 1;
  response.writeHead(206, {'Content-Type': 'video/mp4', 'Content-Length': end - start + 1,
    'Content-Range': `bytes ${start}-${end}/${video.length}`, 'Accept-Ranges': 'bytes'});
  response.end(video.subarray(start, end + 1));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

let browser;
let failed = false;
try {
  browser = await startBrowser('chromium', {args: ['--autoplay-policy=no-user-gesture-required']});
  const tab = await browser.newPage();
  await tab.goto(url);
  // It plays: the clock of the element runs past half a second.
  const played = await tab.evaluate(async () => {
    const v = document.getElementById('v');
    await new Promise((resolve, reject) => {
      if (v.readyState >= 1) resolve();
      v.onloadedmetadata = resolve;
      v.onerror = () => reject(new Error(`video error ${v.error && v.error.code}`));
      setTimeout(() => reject(new Error('no metadata')), 60000);
    });
    await v.play();
    const started = performance.now();
    while (v.currentTime < 0.5) {
      if (performance.now() - started > 60000) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const reached = v.currentTime;
    v.pause();
    return {reached, width: v.videoWidth, height: v.videoHeight, duration: v.duration};
  });
  console.log(`played to ${played.reached.toFixed(3)} s of ${played.duration} s, shown ${played.width} x ${played.height}`);
  if (!(played.reached >= 0.5)) throw new Error('the video did not play');
  if (played.width !== 1280 || played.height !== 960) throw new Error('not shown at 4:3');

  // The frame at 1 s (just after it, to land inside it), drawn onto a canvas of the picture's
  // own 1280 x 700 pixels.
  const colours = await tab.evaluate(async () => {
    const v = document.getElementById('v');
    const seeked = new Promise((resolve) => v.addEventListener('seeked', resolve, {once: true}));
    v.currentTime = 1.005;
    await Promise.race([seeked, new Promise((resolve, reject) => setTimeout(() => reject(new Error('no seek')), 60000))]);
    // The seeked frame is on its way to the screen: give it a moment.
    await new Promise((resolve) => setTimeout(resolve, 200));
    const canvas = document.createElement('canvas');
    canvas.width = 1280;
    canvas.height = 700;
    const g = canvas.getContext('2d');
    g.drawImage(v, 0, 0, 1280, 700);
    // Screen pixel (x, y) is video pixel (2x + 1, 2y + 1); the blocks span rows 110 to 139.
    const at = (x, y) => Array.from(g.getImageData(2 * x + 1, 2 * y + 1, 1, 1).data.slice(0, 3));
    return {blue: at(40, 125), yellow: at(560, 125), black: at(320, 250)};
  });
  const expect = {blue: [0x00, 0x00, 0xaa], yellow: [0xff, 0xff, 0x55], black: [0, 0, 0]};
  for (const [name, want] of Object.entries(expect)) {
    const got = colours[name];
    const worst = Math.max(...got.map((v, i) => Math.abs(v - want[i])));
    console.log(`${name}: ${got.join(' ')} (EGA ${want.join(' ')}, off by ${worst})`);
    if (worst > 2) failed = true;
  }
} finally {
  if (browser) await browser.close();
  server.close();
}
if (failed) {
  console.error('a colour is off by more than 2 levels');
  process.exit(1);
}
