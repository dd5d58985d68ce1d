// Shared pieces of the browser tests: a local web server for the build, Debian's
// Chromium through playwright-core, the native headless run to compare with, and small
// helpers to read the game's state from the page.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { readIndexedPng } from './png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
export const WEB_BUILD = process.env.WEB_BUILD || path.join(ROOT, 'build-web');
export const NATIVE_BINARY = process.env.COILRUSH_BINARY || path.join(ROOT, 'build', 'coilrush');
export const WIDTH = 640;
export const HEIGHT = 350;

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Serves the build folder (or another), plus files the tests put in (scripts, demos)
// under /t/. options.inject: HTML put at the start of the page's head (an error catcher).
// options.caching: how the build's files may be kept by the browser: 'no-store' (never, the
// default), 'no-cache' (kept, and asked for again with their ETag each time, answered 304
// when unchanged) or 'max-age' (kept and taken as current for ten minutes, as some static
// hosts send them). `requests` lists what the server was asked for: {path, status}.
// stop() and start() take the server away and bring it back on the same port.
export async function startServer(folder = WEB_BUILD, options = {}) {
  const extra = new Map();
  const types = new Map();
  const requests = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const answer = (status, headers, body) => {
      requests.push({ path: url.pathname, status });
      response.writeHead(status, headers).end(body);
    };
    let body = extra.get(url.pathname);
    let type = types.get(url.pathname) || TYPES['.txt'];
    if (body !== undefined) {
      answer(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }, body);
      return;
    }
    const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    if (!/^[A-Za-z0-9_.-]+$/.test(name)) {
      answer(404);
      return;
    }
    try {
      body = fs.readFileSync(path.join(folder, name));
    } catch {
      answer(404);
      return;
    }
    type = TYPES[path.extname(name)] || 'application/octet-stream';
    if (name === 'index.html' && options.inject) {
      body = String(body).replace('<head>', '<head>' + options.inject);
    }
    const caching = options.caching || 'no-store';
    if (caching === 'no-store') {
      answer(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }, body);
      return;
    }
    const etag = '"' + createHash('sha256').update(body).digest('hex').slice(0, 32) + '"';
    const headers = { 'Content-Type': type, ETag: etag,
      'Cache-Control': caching === 'max-age' ? 'max-age=600' : 'no-cache' };
    if (request.headers['if-none-match'] === etag) answer(304, headers);
    else answer(200, headers, body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const base = `http://127.0.0.1:${port}`;
  const stop = () => new Promise((resolve) => {
    if (!server.listening) {
      resolve();
      return;
    }
    server.close(() => resolve());
    server.closeAllConnections();
  });
  return {
    base,
    requests,
    put(name, text, type) {
      extra.set('/t/' + name, text);
      if (type) types.set('/t/' + name, type);
      return '/t/' + name;
    },
    stop,
    start: () => new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, '127.0.0.1', resolve);
    }),
    close: stop,
  };
}

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  throw new Error('no Chromium on PATH (Debian package chromium)');
}

const BROWSER_ARGS = [
  '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic',
];

// Playwright adds --no-sandbox itself where the sandbox cannot work (as root).
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: findChromium(),
    args: [...BROWSER_ARGS, ...extraArgs],
  });
}

// A browser with a profile of its own in `folder` (what installing a page needs), as one
// context.
export async function launchProfile(folder) {
  return chromium.launchPersistentContext(folder, {
    executablePath: findChromium(),
    args: BROWSER_ARGS,
  });
}

// The web server and the browser that the tests of one describe block share, started
// before its first test and stopped after its last. Call it inside describe().
export function serverAndBrowser() {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await startServer();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}

// Opens the game with these page parameters and waits until it runs (or has failed).
export async function openGame(context, base, query = '', viewport = { width: 960, height: 720 }) {
  const page = await context.newPage({ viewport });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.problems = problems;
  await page.goto(`${base}/${query}`);
  await page.waitForFunction(
    () => window.coilrush && window.coilrush.state !== 'loading', null, { timeout: 20000 });
  return page;
}

export async function gameStatus(page) {
  return page.evaluate(() => {
    const s = window.coilrush;
    return {
      state: s.state, mode: s.mode, exitCode: s.exitCode, message: s.message, notice: s.notice,
      keyWaits: s.keyWaits, waitingSince: s.waitingSince, clock: s.clock, audio: s.audio,
      storage: { ...s.storage }, shots: s.shots.length,
    };
  });
}

// Waits until the game has begun more key waits than `count` (it now waits for a key).
export async function waitForKeyWait(page, count, timeout = 20000) {
  await page.waitForFunction((n) => window.coilrush.keyWaits > n, count, { timeout });
  return page.evaluate(() => window.coilrush.keyWaits);
}

// Byte arrays cross from the page as base64: far quicker than arrays of numbers.
async function bytesFromPage(page, pageFunction) {
  const encoded = await page.evaluate(`(() => {
    const encode = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      }
      return btoa(text);
    };
    const value = (${pageFunction})();
    return Array.isArray(value) ? value.map((item) => ({ ...item, pixels: encode(item.pixels) }))
                                : encode(value);
  })()`);
  const decode = (text) => new Uint8Array(Buffer.from(text, 'base64'));
  return Array.isArray(encoded) ? encoded.map((item) => ({ ...item, pixels: decode(item.pixels) }))
                                : decode(encoded);
}

// The picture on the page's canvas, as palette indices.
export async function frame(page) {
  return bytesFromPage(page, '() => window.coilrush.frame()');
}

// The screenshots a script or demo run kept: [{name, clock, pixels}].
export async function shotsOf(page) {
  return bytesFromPage(page, '() => window.coilrush.shots');
}

export function samePicture(a, b) {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}

export function countIn(pixels, rect, test) {
  let count = 0;
  for (let y = rect.y1; y <= rect.y2; y++) {
    for (let x = rect.x1; x <= rect.x2; x++) {
      if (test(pixels[y * WIDTH + x])) count++;
    }
  }
  return count;
}

// The play screen is up: the field's green frame and the red status bar are drawn.
export async function waitForPlayScreen(page) {
  await page.waitForFunction(() => {
    const pixels = window.coilrush.frame();
    return pixels[100 * 640 + 1] === 10 && pixels[10 * 640 + 320] === 12;
  }, null, { timeout: 10000 });
}

// Some of the snake (yellow) shows inside rect.
export async function waitForSnakeIn(page, rect, timeout = 5000) {
  await page.waitForFunction((r) => {
    const pixels = window.coilrush.frame();
    for (let y = r.y1; y <= r.y2; y++) {
      for (let x = r.x1; x <= r.x2; x++) if (pixels[y * 640 + x] === 14) return true;
    }
    return false;
  }, rect, { timeout });
}

export function makeTempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'coilrush-web-'));
}

// Runs the native program headless on a script in a fresh folder: its standard output,
// exit code and the screenshots (palette indices) by name.
export function runNative(script, args = []) {
  if (!fs.existsSync(NATIVE_BINARY)) {
    throw new Error(`${NATIVE_BINARY} is missing: build the native program first (make build)`);
  }
  const dir = makeTempDir();
  try {
    fs.writeFileSync(path.join(dir, 'script.txt'), script);
    const run = spawnSync(NATIVE_BINARY, ['--headless', '--script', 'script.txt', ...args], {
      cwd: dir, encoding: 'latin1', timeout: 120000, stdio: ['ignore', 'pipe', 'pipe'],
    });
    const shots = new Map();
    for (const line of script.split('\n')) {
      const match = /^\s*shot\s+(\S+)/.exec(line);
      if (match && fs.existsSync(path.join(dir, match[1]))) {
        shots.set(match[1], readIndexedPng(fs.readFileSync(path.join(dir, match[1]))).pixels);
      }
    }
    return { status: run.status, stdout: run.stdout, stderr: run.stderr, shots };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Where two pictures differ first, for a readable failure.
export function firstDifference(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) {
      return `first difference at (${i % WIDTH}, ${Math.floor(i / WIDTH)}): ${a[i]} vs ${b[i]}`;
    }
  }
  return 'identical';
}

// Waits until the page's service worker has its files and serves this page.
export async function waitForWorker(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (navigator.serviceWorker.controller) return;
    await new Promise((resolve) => {
      navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
    });
  });
}

// A game that lasts: after Enter and a first Right, the snake zigzags down the field in
// U-turns (one cell down and back), 80 cells a row, with the sound switched off. It lives
// past 27 s of game time; a measurement or a test of the moving game ends before that.
export function zigzagDemo() {
  const events = [[500, 'Enter'], [1200, 'F3'], [1500, 'Right']];
  for (let at = 2100, i = 0; at < 27000; at += 1200, i++) {
    events.push([at, i % 2 === 0 ? 'Ctrl-End' : 'Ctrl-PgDn']);
  }
  const lines = ['seed 1', 'date 1990-05-07'];
  let now = 0;
  for (const [at, key] of events) {
    lines.push(`wait ${at - now}`, `key ${key}`);
    now = at;
  }
  return lines.join('\n') + '\n';
}
