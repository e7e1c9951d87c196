// SPDX-License-Identifier: GPL-2.0-or-later
// What the page's tests and figures share: the built page served on a port of its own, and
// Debian's Chromium or Firefox ESR (found on PATH, never downloaded) started headless on a
// profile of its own, driven by puppeteer-core (the DevTools protocol for Chromium, WebDriver
// BiDi for Firefox).
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const ENGINES = ['chromium', 'firefox'];

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.bin': 'application/octet-stream', '.png': 'image/png', '.webmanifest': 'application/manifest+json',
  '.mp4': 'video/mp4'};

export function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  throw new Error(`${name} is not on PATH`);
}

// Serves the files of `dir` as a plain static server does; `replaced` names files served from
// memory instead (a Buffer) or not at all (null). stop() ends it and every connection; `sent`
// counts the requests answered and the bytes of their bodies.
export function servePage(dir, replaced = {}) {
  const sent = {requests: 0, bytes: 0};
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const type = TYPES[path.extname(name)] || 'application/octet-stream';
    const file = path.join(dir, path.basename(name));
    const bytes = name in replaced ? replaced[name] : (fs.existsSync(file) ? fs.readFileSync(file) : null);
    if (bytes === null) {
      response.writeHead(404).end();
      return;
    }
    sent.requests++;
    sent.bytes += bytes.length;
    response.writeHead(200, {'Content-Type': type}).end(bytes);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      server,
      sent,
      url: `http://127.0.0.1:${server.address().port}/`,
      stop: () => new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
    }));
  });
}

// A PulseAudio server of our own with a null sink (a device that keeps real time), for a
// browser that plays nothing without a sound server (Firefox). Run as nobody when we are root:
// the server refuses root.
async function startSoundServer() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vesmar-pulse-'));
  fs.mkdirSync(path.join(home, 'run'), {mode: 0o700});
  const socket = path.join(home, 'native');
  fs.writeFileSync(path.join(home, 'null.pa'), 'load-module module-null-sink sink_name=nullsink\n' +
    'set-default-sink nullsink\n' + `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}\n`,
  {mode: 0o644});
  fs.chmodSync(home, 0o755);
  const asUser = process.getuid() === 0 ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] : [];
  if (asUser.length) spawnSync('chown', ['-R', '65534:65534', home]);
  const command = [...asUser, 'env', '-i', `PATH=${process.env.PATH}`, `HOME=${home}`,
    `XDG_RUNTIME_DIR=${path.join(home, 'run')}`, 'pulseaudio', '-n', '-F', path.join(home, 'null.pa'),
    '--daemonize=no', '--exit-idle-time=-1', `--log-target=file:${path.join(home, 'pulse.log')}`];
  const server = spawn(command[0], command.slice(1), {stdio: 'ignore'});
  const env = {PULSE_SERVER: `unix:${socket}`};
  // Up in a moment on an idle machine; a busy one may take some seconds.
  for (const until = Date.now() + 30000; Date.now() < until;) {
    if (spawnSync('pactl', ['info'], {env: {...process.env, ...env}, stdio: 'ignore'}).status === 0) {
      return {env, stop: () => stopSoundServer(server, home)};
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await stopSoundServer(server, home);
  throw new Error('the sound server did not start');
}

// Ends the server and removes its folder once it has gone: a server still ending writes in
// its folder while it is being removed.
async function stopSoundServer(server, home) {
  if (server.exitCode === null && server.signalCode === null) {
    const gone = new Promise((resolve) => server.once('exit', resolve));
    server.kill();
    const late = setTimeout(() => server.kill('SIGKILL'), 5000);
    await gone;
    clearTimeout(late);
  }
  fs.rmSync(home, {recursive: true, force: true, maxRetries: 5});
}

// Headless Chromium or Firefox on a fresh profile; close() ends it and removes the profile.
// Chromium without a sound card plays into an output of its own that keeps real time;
// Firefox plays to a sound server of the test's own. `prefs`: Firefox settings (its
// emulation of the viewer's system settings among them); `args`: Chromium's switches.
export async function startBrowser(engine, {prefs = {}, args = []} = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `vesmar-${engine}-`));
  let sound = null;
  let browser;
  try {
    if (engine === 'chromium') {
      browser = await puppeteer.launch({
        browser: 'chrome',
        executablePath: findOnPath('chromium'),
        headless: true,
        userDataDir: profile,
        defaultViewport: {width: 1024, height: 820},
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
          '--disable-component-update', '--disable-sync', '--window-size=1024,820',
          // Its sandbox needs user namespaces, which root in a container may not have.
          ...(process.getuid() === 0 ? ['--no-sandbox'] : []), ...args],
        protocolTimeout: 120000,
      });
    } else {
      sound = await startSoundServer();
      browser = await puppeteer.launch({
        browser: 'firefox',
        executablePath: findOnPath('firefox-esr'),
        headless: true,
        userDataDir: profile,
        defaultViewport: {width: 1024, height: 820},
        env: {...process.env, ...sound.env},
        extraPrefsFirefox: {
          // Quiet: no updates, studies or first-run pages.
          'app.update.enabled': false, 'app.normandy.enabled': false, 'browser.shell.checkDefaultBrowser': false,
          'datareporting.policy.dataSubmissionEnabled': false, 'toolkit.telemetry.enabled': false,
          ...prefs,
        },
        protocolTimeout: 120000,
      });
    }
  } catch (error) {
    if (sound) await sound.stop();
    fs.rmSync(profile, {recursive: true, force: true});
    throw error;
  }
  return {
    engine,
    browser,
    pid: browser.process() ? browser.process().pid : null,
    newPage: async () => {
      const page = await browser.newPage();
      page.setDefaultTimeout(30000);
      // The newest tab is the one shown: a page in a tab behind others gets no display frames.
      await page.bringToFront();
      return page;
    },
    close: async () => {
      await browser.close().catch(() => {});
      try {
        if (sound) await sound.stop();
      } finally {
        fs.rmSync(profile, {recursive: true, force: true, maxRetries: 5});
      }
    },
  };
}
