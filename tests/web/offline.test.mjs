// The page after one visit: it loads and plays with no network, a new build reaches the
// player at the next visit, script and demo runs still fetch their files from the site,
// and the browser finds the page installable.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  countIn, frame, gameStatus, launchProfile, makeTempDir, openGame, samePicture,
  serverAndBrowser, startServer, waitForKeyWait, waitForPlayScreen, waitForSnakeIn, waitForWorker,
  WEB_BUILD, WIDTH,
} from './support.mjs';

const QUERY = '?seed=1&date=1990-05-07';
const SNAKE_RIGHT_OF_HEAD = { x1: 330, y1: 165, x2: 630, y2: 185 };
const YELLOW = (value) => value === 14;

// The page files of a build (the server serves no folders).
function copyOfBuild() {
  const dir = makeTempDir();
  for (const name of fs.readdirSync(WEB_BUILD)) {
    const file = path.join(WEB_BUILD, name);
    if (fs.statSync(file).isFile()) fs.copyFileSync(file, path.join(dir, name));
  }
  return dir;
}

// The files the build's worker keeps, as tools/web-build wrote them into it.
function buildFiles() {
  const worker = fs.readFileSync(path.join(WEB_BUILD, 'service-worker.js'), 'utf8');
  return JSON.parse(/files: (\[[^\]]*\])/.exec(worker)[1].replace(/'/g, '"'));
}

// How many times the server was asked for each path.
function requestCounts(server) {
  const counts = new Map();
  for (const { path: asked } of server.requests) counts.set(asked, (counts.get(asked) || 0) + 1);
  return counts;
}

async function reloadGame(page) {
  await page.reload();
  await page.waitForFunction(() => window.coilrush && window.coilrush.state !== 'loading', null,
    { timeout: 20000 });
}

// Out of the title into play, then right: the snake moves.
async function playRight(page) {
  await waitForKeyWait(page, 0);
  await page.keyboard.press('Enter');
  await waitForPlayScreen(page);
  await waitForKeyWait(page, 1);
  assert.equal(countIn(await frame(page), SNAKE_RIGHT_OF_HEAD, YELLOW), 0);
  await page.keyboard.press('ArrowRight');
  await waitForSnakeIn(page, SNAKE_RIGHT_OF_HEAD);
}

describe('the page offline', () => {
  const web = serverAndBrowser();

  test('after one visit the page loads and plays with no network', async () => {
    const context = await web.browser.newContext();
    try {
      const page = await openGame(context, web.server.base, QUERY);
      await waitForKeyWait(page, 0);
      const title = await frame(page);
      await waitForWorker(page);
      assert.equal((await gameStatus(page)).state, 'running');

      await context.setOffline(true);
      await reloadGame(page);
      await waitForKeyWait(page, 0);
      assert.equal((await gameStatus(page)).state, 'running');
      assert.ok(samePicture(await frame(page), title), 'the same title as online');
      assert.equal(await page.evaluate(() => navigator.onLine), false);
      await playRight(page);
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });

  test('script runs fetch their file from the site every time, and offline not at all',
    async () => {
      const context = await web.browser.newContext();
      try {
        const page = await openGame(context, web.server.base, QUERY);
        await waitForWorker(page);
        const url = web.server.put('offline-run.txt', 'wait 500\nkey Enter\nwait 200\nshot a.png\n');
        const run = async () => {
          await page.goto(`${web.server.base}/?script=${url}`);
          await page.waitForFunction(() => window.coilrush &&
            ['ended', 'failed'].includes(window.coilrush.state), null, { timeout: 20000 });
          return gameStatus(page);
        };
        let status = await run();
        assert.equal(status.state, 'ended');
        assert.equal(status.shots, 1);
        // The same address with other content: the worker kept no copy.
        web.server.put('offline-run.txt', 'wait 10\njump 5\n');
        status = await run();
        assert.equal(status.state, 'failed');
        assert.match(status.message, /script:2: /);
        // Offline the page comes from the worker; the script cannot, and says so.
        await context.setOffline(true);
        status = await run();
        assert.equal(status.state, 'failed');
        assert.match(status.message, /Cannot load the script "\/t\/offline-run.txt"/);
      } finally {
        await context.close();
      }
    });

  test('a first visit fetches each file once, and its worker keeps them all', async () => {
    // As common static servers send files: kept by the browser, asked again with their ETag.
    const server = await startServer(WEB_BUILD, { caching: 'no-cache' });
    const context = await web.browser.newContext();
    try {
      const page = await openGame(context, server.base, QUERY);
      await waitForKeyWait(page, 0);
      await waitForWorker(page);
      const files = buildFiles();
      await page.waitForFunction(async (count) => {
        const names = await caches.keys();
        return names.length === 1 && (await (await caches.open(names[0])).keys()).length === count;
      }, files.length, { timeout: 10000 });
      const asked = requestCounts(server);
      for (const name of files) {
        const path = name === 'index.html' ? '/' : '/' + name;
        assert.ok((asked.get(path) || 0) <= 1, `${path} asked for ${asked.get(path)} times`);
      }
      for (const path of ['/', '/index.js', '/index.wasm', '/service-worker.js']) {
        assert.equal(asked.get(path), 1, `${path} asked for once`);
      }
      assert.equal(asked.get('/index.html'), undefined, 'the page is not fetched again by name');
      assert.deepEqual([...asked.keys()].filter((path) => !files.includes(path.slice(1)) &&
        !['/', '/service-worker.js'].includes(path)), [], 'nothing else is asked for');

      // What the worker kept is the page: it loads and plays with no network.
      await context.setOffline(true);
      await reloadGame(page);
      await playRight(page);
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
      await server.close();
    }
  });

  for (const { name, caching } of [
    { name: 'a server that lets nothing be kept', caching: 'no-store' },
    { name: 'a server whose files are kept and asked for again', caching: 'no-cache' },
    { name: 'a server whose files are taken as current for ten minutes', caching: 'max-age' },
  ]) {
    test(`a new build reaches the player at the next visit, and then plays offline (${name})`,
      async () => {
        const folder = copyOfBuild();
        const server = await startServer(folder, { caching });
        const context = await web.browser.newContext();
        try {
          const page = await openGame(context, server.base, QUERY);
          await waitForWorker(page);
          const cacheNames = () => page.evaluate(() => caches.keys());
          const [first] = await cacheNames();
          assert.match(first, /^coilrush http:\/\/127\.0\.0\.1:\d+\/ [0-9a-f]{16}$/);

          // The next build: another page and so another worker.
          const html = fs.readFileSync(path.join(folder, 'index.html'), 'utf8');
          fs.writeFileSync(path.join(folder, 'index.html'),
            html.replace('<title>COILRUSH</title>', '<title>COILRUSH, the next build</title>'));
          const worker = fs.readFileSync(path.join(folder, 'service-worker.js'), 'utf8');
          const next = worker.replace(/version: '[0-9a-f]{16}'/, "version: 'next-build'");
          assert.notEqual(next, worker);
          fs.writeFileSync(path.join(folder, 'service-worker.js'), next);

          // The next visit, by address (a reload would ask the server anyway).
          await page.goto(`${server.base}/${QUERY}`);
          await page.waitForFunction(() => window.coilrush && window.coilrush.state !== 'loading',
            null, { timeout: 20000 });
          assert.equal(await page.title(), 'COILRUSH, the next build');
          // The new worker takes over (the browser takes a few seconds) and keeps the new
          // files only.
          const deadline = Date.now() + 30000;
          let names = await cacheNames();
          const taken = () => names.length === 1 && names[0].endsWith(' next-build');
          while (!taken() && Date.now() < deadline) {
            await page.waitForTimeout(200);
            names = await cacheNames();
          }
          assert.deepEqual(names, [first.replace(/[0-9a-f]{16}$/, 'next-build')]);

          await context.setOffline(true);
          await reloadGame(page);
          assert.equal(await page.title(), 'COILRUSH, the next build');
          await playRight(page);
          assert.deepEqual(page.problems, []);
        } finally {
          await context.close();
          await server.close();
          fs.rmSync(folder, { recursive: true, force: true });
        }
      });
  }

  test('the browser finds the page installable, with the icons drawn from the sprites',
    async () => {
      // Installing needs a profile of its own: the tests' other contexts are private.
      const profile = makeTempDir();
      const context = await launchProfile(profile);
      try {
        const page = await openGame(context, web.server.base, QUERY);
        await waitForWorker(page);
        const cdp = await context.newCDPSession(page);
        const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
        assert.deepEqual(installabilityErrors, []);
        const { url, errors } = await cdp.send('Page.getAppManifest');
        assert.deepEqual(errors, []);
        const manifest = JSON.parse(fs.readFileSync(path.join(WEB_BUILD, 'manifest.webmanifest')));
        assert.equal(url, `${web.server.base}/manifest.webmanifest`);
        assert.equal(manifest.name, 'COILRUSH');
        assert.equal(manifest.orientation, 'landscape');
        for (const icon of manifest.icons.filter((entry) => entry.type === 'image/png')) {
          const size = await page.evaluate(async (src) => {
            const bitmap = await createImageBitmap(await (await fetch(src)).blob());
            return `${bitmap.width}x${bitmap.height}`;
          }, icon.src);
          assert.equal(size, icon.sizes);
        }
      } finally {
        await context.close();
        fs.rmSync(profile, { recursive: true, force: true });
      }
    });
});
