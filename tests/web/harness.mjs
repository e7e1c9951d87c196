// What the page's test and the page's figures share: the built page served on a port of its
// own, and Debian's Chromium started headless on a profile of its own.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {chromium} from 'playwright-core';
import {chromiumArgs, findOnPath} from './chromium.mjs';

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.bin': 'application/octet-stream'};

// Serves the files of `pageDir`; `replaced` names files served from memory instead (a Buffer)
// or not at all (null).
export function servePage(pageDir, replaced = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    if (name in replaced) {
      const bytes = replaced[name];
      if (bytes === null) response.writeHead(404).end();
      else response.writeHead(200, {'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream'}).end(bytes);
      return;
    }
    const file = path.join(pageDir, path.basename(name));
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream'});
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({server, url: `http://127.0.0.1:${server.address().port}/`}));
  });
}

// Headless Chromium on a fresh profile; close() ends it and removes the profile. Without a
// sound card it plays into an output of its own that keeps real time.
export async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vesmar-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findOnPath('chromium'),
    headless: true,
    viewport: {width: 1024, height: 820},
    args: chromiumArgs,
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}
