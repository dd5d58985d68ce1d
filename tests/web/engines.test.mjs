// The page in every engine: Chromium, Firefox ESR and WebKit (engines.mjs). In each: the
// title shows as the native run draws it; keys start and steer a game; a Hall of Fame
// entry survives a reload; two tabs of one profile keep both their entries; the page loads
// again after a visit to another address (a return by address, not Back); it loads and
// plays offline with the server stopped; a first visit fetches each file once; a shared
// replay link plays to the results `coilrush --verify` gives for it; ?touch=1 taps start
// and steer; and the page has no errors. Chromium's full suite is in the other
// files. The results go into a table (engine x case), with the audio start delay per
// engine and what a driver could not do, written to $WEB_ENGINE_REPORT for tools/web-test.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ERROR_CATCHER, engines } from './engines.mjs';
import { findStraightSeed, tableNames } from './hall_of_fame_support.mjs';
import { NATIVE_BINARY, ROOT, runNative, startServer, WEB_BUILD } from './support.mjs';

const DATE = '1990-05-07';
const DESKTOP = { width: 960, height: 720 };
const WINDOW_DEMO = path.join(ROOT, 'tests', 'fixtures', 'demos', 'window_complete.txt');
const CASE_MS = 180000;

// --- what the test reads in the page (functions run in the page) -------------------------
function pictureHash() {
  const pixels = window.coilrush.frame();
  let hash = 0xcbf29ce484222325n;
  for (const pixel of pixels) hash = ((hash ^ BigInt(pixel)) * 0x100000001b3n) & ((1n << 64n) - 1n);
  return hash.toString(16).padStart(16, '0');
}
function isPlayScreen() {
  const pixels = window.coilrush.frame();
  return pixels[100 * 640 + 1] === 10 && pixels[10 * 640 + 320] === 12;
}
function snakeIn(r) {
  const pixels = window.coilrush.frame();
  for (let y = r.y1; y <= r.y2; y++) {
    for (let x = r.x1; x <= r.x2; x++) if (pixels[y * 640 + x] === 14) return true;
  }
  return false;
}
function scoreFile() {
  try {
    return FS.readFile('/coilrush/COILRUSH.SCO', { encoding: 'utf8' });
  } catch (error) {
    return null;
  }
}
function nativeHash(pixels) {
  let hash = 0xcbf29ce484222325n;
  for (const pixel of pixels) hash = ((hash ^ BigInt(pixel)) * 0x100000001b3n) & ((1n << 64n) - 1n);
  return hash.toString(16).padStart(16, '0');
}

function native(args) {
  const run = spawnSync(NATIVE_BINARY, args, { encoding: 'latin1', timeout: 60000 });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}
function resultLinesOf(results) {
  return results.map((r) => `result game=${r.game} points=${r.points} level=${r.level} ` +
    `rats=${r.rats} length=${r.length} end=${r.end} hof=${r.hof ? 'yes' : 'no'} ` +
    `picture=${r.picture}`);
}

// Opens the page and waits until the game runs (or has failed, or ended).
async function openGame(tab, url, timeoutMs = 20000) {
  await tab.goto(url);
  return tab.waitFor(() => window.coilrush && window.coilrush.state !== 'loading' &&
    window.coilrush.state, null, timeoutMs, 'the page to load');
}
async function keyWaits(tab) {
  return tab.evaluate(() => window.coilrush.keyWaits);
}
async function waitForKeyWait(tab, count, timeoutMs = 20000) {
  return tab.waitFor((n) => window.coilrush.keyWaits > n && window.coilrush.keyWaits, count,
    timeoutMs, `key wait ${count + 1}`);
}
async function press(tab, key) {
  const waits = await keyWaits(tab);
  await tab.press(key);
  return waits;
}
// Out of the title into play, waiting for the first command.
async function startGame(tab, enter = () => tab.press('Enter')) {
  await waitForKeyWait(tab, 0);
  const waits = await keyWaits(tab);
  await enter();
  await tab.waitFor(isPlayScreen, null, 10000, 'the play screen');
  await waitForKeyWait(tab, waits);
}
async function waitForWorker(tab) {
  await tab.waitFor(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null,
    null, 30000, 'the service worker to control the page');
}
// The files the build's worker keeps, as tools/web-build wrote them into it.
function workerFiles() {
  const worker = fs.readFileSync(path.join(WEB_BUILD, 'service-worker.js'), 'utf8');
  return JSON.parse(/files: (\[[^\]]*\])/.exec(worker)[1].replace(/'/g, '"'));
}
async function noErrors(tab) {
  assert.deepEqual(await tab.errors(), [], `${tab.engine}: errors in the page`);
}

// From the title through the rat into the frame, the name into the Hall of Fame and its
// list shown; the change written back.
async function intoHallOfFame(tab, key, name) {
  const syncs = await tab.evaluate(() => window.coilrush.storage.syncs);
  await startGame(tab);
  await tab.waitFor(() => window.coilrush.frame().some(
    (value, i) => (value === 7 || value === 6) && i > 25 * 640), null, 10000, 'the rat');
  let waits = await press(tab, key);
  await waitForKeyWait(tab, waits);  // the game-over box
  waits = await press(tab, 'Enter');
  for (const letter of name) {
    await waitForKeyWait(tab, waits);
    waits = await press(tab, letter);
  }
  await waitForKeyWait(tab, waits);
  waits = await press(tab, 'Enter');
  await waitForKeyWait(tab, waits);  // the list
  await tab.waitFor((before) => !window.coilrush.storage.busy &&
    window.coilrush.storage.syncs > before, syncs, 10000, 'the write-back');
}

const RIGHT_OF_HEAD = { x1: 360, y1: 165, x2: 400, y2: 185 };
const BELOW = { x1: 330, y1: 200, x2: 630, y2: 260 };

// --- the report --------------------------------------------------------------------------
const report = { cases: [], engines: [], results: new Map(), notes: new Map(), audio: new Map() };
function record(engine, name, outcome) {
  if (!report.cases.includes(name)) report.cases.push(name);
  report.results.set(`${engine}\n${name}`, outcome);
}
function noteFor(engine, text) {
  if (!report.notes.has(engine)) report.notes.set(engine, []);
  if (!report.notes.get(engine).includes(text)) report.notes.get(engine).push(text);
}
function writeReport() {
  const lines = [];
  const width = Math.max(...report.cases.map((name) => name.length));
  lines.push(`${'case'.padEnd(width)}  ${report.engines.map((e) => e.padEnd(8)).join('  ')}`);
  for (const name of report.cases) {
    const cells = report.engines.map((engine) =>
      (report.results.get(`${engine}\n${name}`) || 'not run').padEnd(8));
    lines.push(`${name.padEnd(width)}  ${cells.join('  ')}`);
  }
  const delays = report.engines.map((engine) => `${engine} ${report.audio.get(engine) || 'not measured'}`);
  lines.push(`audio start delay (first key to sound): ${delays.join(', ')}`);
  lines.push('offline: each engine reloads with the test\'s server stopped (WebDriver classic ' +
    'has no offline switch); every case also checks that the page logged no error');
  for (const [engine, notes] of report.notes) {
    for (const text of notes) lines.push(`${engine}: ${text}`);
  }
  const text = lines.join('\n') + '\n';
  if (process.env.WEB_ENGINE_REPORT) fs.writeFileSync(process.env.WEB_ENGINE_REPORT, text);
  else process.stdout.write(text);
}
after(writeReport);

// --- the cases ---------------------------------------------------------------------------
const CASES = [
  {
    name: 'the title shows',
    async run(tab, web) {
      const shot = runNative('wait 3000\nshot title.png\n', ['--seed', '1', '--date', DATE]);
      assert.equal(shot.status, 0, shot.stderr);
      await openGame(tab, `${web.base}/?seed=1&date=${DATE}`);
      await tab.waitFor(() => window.coilrush.resting, null, 20000, 'the title to rest');
      assert.equal(await tab.evaluate(pictureHash), nativeHash(shot.shots.get('title.png')),
        'the title as the native run draws it');
      assert.equal(await tab.evaluate(() => document.getElementById('screen').offsetWidth > 0),
        true, 'the canvas is shown');
    },
  },
  {
    name: 'keys start and steer a game',
    async run(tab, web, engine) {
      await openGame(tab, `${web.base}/?seed=1&date=${DATE}`);
      // When the audio clock first moves: sound really plays from then on.
      await tab.evaluate(() => {
        (function poll() {
          const time = window.coilrush.audioTime();
          if (time !== null && time > 0) window.audioMovedMs = performance.now();
          else setTimeout(poll, 5);
        })();
      });
      await startGame(tab);
      assert.equal(await tab.evaluate(snakeIn, RIGHT_OF_HEAD), false, 'the snake waits');
      await tab.press('ArrowRight');
      await tab.waitFor(snakeIn, RIGHT_OF_HEAD, 5000, 'the snake to go right');
      await tab.press('ArrowDown');
      await tab.waitFor(snakeIn, BELOW, 5000, 'the snake to go down');
      // The first key asked for sound: how long the browser took to play it.
      const audio = await tab.waitFor(() => window.audioMovedMs !== undefined && {
        delay: window.audioMovedMs - window.coilrush.audioAskedMs,
      }, null, 5000, 'the sound to start').catch(() => null);
      const state = await tab.evaluate(() => window.coilrush.audio);
      report.audio.set(engine.name, audio ? `${Math.round(audio.delay)} ms` : `never (${state})`);
    },
  },
  {
    name: 'a Hall of Fame entry survives a reload',
    async run(tab, web) {
      const { seed, key } = findStraightSeed(DATE);
      await openGame(tab, `${web.base}/?seed=${seed}&date=${DATE}`);
      await intoHallOfFame(tab, key, 'ANNA');
      const written = await tab.evaluate(scoreFile);
      assert.match(written, /^[1-9][0-9]*\r\n1\r\nANNA *\r\n1990\/5\/7\r\n/);
      await tab.reload();
      await tab.waitFor(() => window.coilrush && window.coilrush.state === 'running', null, 20000,
        'the page to run again');
      assert.equal(await tab.evaluate(scoreFile), written, 'the score file came back');
    },
  },
  {
    name: 'two tabs keep both their entries',
    async run(tab, web) {
      // A has read the (empty) table when B plays and enters BERT; then A enters ANNA.
      const { seed, key } = findStraightSeed(DATE);
      const game = `${web.base}/?seed=${seed}&date=${DATE}`;
      await openGame(tab, game);
      await waitForKeyWait(tab, 0);
      const other = await tab.sibling();
      await openGame(other, game);
      await intoHallOfFame(other, key, 'BERT');
      await intoHallOfFame(tab, key, 'ANNA');
      await tab.reload();
      await tab.waitFor(() => window.coilrush && window.coilrush.state === 'running', null, 20000,
        'the page to run again');
      assert.deepEqual(tableNames(await tab.evaluate(scoreFile)), ['BERT', 'ANNA']);
      await noErrors(other);
    },
  },
  {
    name: 'the page loads again after a visit elsewhere',
    async run(tab, web) {
      const game = `${web.base}/?seed=3&date=${DATE}`;
      await openGame(tab, game);
      await startGame(tab);
      // Straight up into the frame: the game over is written back to the score file.
      const waits = await press(tab, 'ArrowUp');
      await waitForKeyWait(tab, waits);
      await tab.waitFor(() => !window.coilrush.storage.busy, null, 10000, 'the write-back');
      const kept = await tab.evaluate(scoreFile);
      const elsewhere = web.put('elsewhere.html', '<!doctype html><title>elsewhere</title>' +
        '<link rel="icon" href="data:,"><p>Another page.</p>', 'text/html; charset=utf-8');
      await tab.goto(`${web.base}${elsewhere}`);
      await tab.waitFor(() => document.title === 'elsewhere', null, 10000, 'the other page');
      // Back by address, as a player types it or follows a link: not Back.
      assert.equal(await openGame(tab, game, 30000), 'running');
      await waitForKeyWait(tab, 0);
      assert.equal(await tab.evaluate(scoreFile), kept, 'the Hall of Fame is as it was');
      assert.equal(await tab.evaluate(() => window.coilrush.storage.persistent), true);
    },
  },
  {
    name: 'an offline reload with the server stopped',
    async run(tab, web) {
      const game = `${web.base}/?seed=1&date=${DATE}`;
      await openGame(tab, game);
      await tab.waitFor(() => window.coilrush.resting, null, 20000, 'the title');
      const title = await tab.evaluate(pictureHash);
      await waitForWorker(tab);
      await web.stop();
      try {
        await tab.reload();
        assert.equal(await tab.waitFor(() => window.coilrush && window.coilrush.state !== 'loading' &&
          window.coilrush.state, null, 30000, 'the page offline'), 'running');
        await tab.waitFor(() => window.coilrush.resting, null, 20000, 'the title offline');
        assert.equal(await tab.evaluate(pictureHash), title, 'the same title as online');
        await startGame(tab);
        await tab.press('ArrowRight');
        await tab.waitFor(snakeIn, RIGHT_OF_HEAD, 5000, 'the snake to go right offline');
      } finally {
        await web.start();
      }
    },
  },
  {
    name: 'a first visit fetches each file once',
    async run(tab) {
      // A server of its own, as common static servers send files (kept, asked again with
      // their ETag), and without the error catcher, which changes the page.
      const server = await startServer(undefined, { caching: 'no-cache' });
      try {
        await openGame(tab, `${server.base}/?seed=1&date=${DATE}`);
        await waitForWorker(tab);
        const files = workerFiles();
        await tab.waitFor(async (count) => {
          const names = await caches.keys();
          return names.length === 1 &&
            (await (await caches.open(names[0])).keys()).length === count;
        }, files.length, 20000, 'the worker to keep every file');
        const asked = new Map();
        for (const { path: name } of server.requests) asked.set(name, (asked.get(name) || 0) + 1);
        // A browser that keeps no HTTP cache at all (an ephemeral profile) leaves its worker
        // nothing to take: each file then comes at most once more.
        const seen = server.requests.length;
        await tab.evaluate(() => fetch('manifest.webmanifest', { cache: 'force-cache' }).then(
          (response) => response.text()));
        const keepsCopies = server.requests.length === seen;
        const most = keepsCopies ? 1 : 2;
        if (!keepsCopies) {
          tab.note('its session keeps no HTTP cache (an ephemeral profile), so its worker ' +
            'fetches the page\'s files once more');
        }
        assert.deepEqual([...asked].filter(([, count]) => count > most), [],
          `no file is fetched more than ${most === 1 ? 'once' : 'twice'}`);
        for (const name of ['/', '/index.js', '/index.wasm', '/service-worker.js']) {
          assert.ok(asked.get(name) >= 1, `${name} is fetched`);
        }
        assert.deepEqual([...asked.keys()].filter((name) => name !== '/' &&
          name !== '/service-worker.js' && !files.includes(name.slice(1))), [], 'nothing else');
      } finally {
        await server.close();
      }
    },
  },
  {
    name: 'a shared replay link plays as --verify says',
    async run(tab, web) {
      const made = native(['--replay-link', WINDOW_DEMO, '--base', `${web.base}/`]);
      assert.equal(made.status, 0, made.stderr);
      const link = made.stdout.trim();
      const verified = native(['--verify', link]);
      assert.equal(verified.status, 0, verified.stderr);
      const expected = verified.stdout.split('\n').filter((line) => line.startsWith('result '));
      await tab.goto(link);
      await tab.waitFor(() => window.coilrush && ['ended', 'failed'].includes(window.coilrush.state),
        null, 90000, 'the replay to end');
      const status = await tab.evaluate(() => ({ state: window.coilrush.state,
        mode: window.coilrush.mode, message: window.coilrush.message,
        results: window.coilrush.results }));
      assert.equal(status.state, 'ended', status.message);
      assert.equal(status.mode, 'demo');
      assert.deepEqual(resultLinesOf(status.results), expected);
      assert.equal(await tab.evaluate(pictureHash),
        /^end games=\d+ picture=([0-9a-f]{16})/m.exec(verified.stdout)[1]);
    },
  },
  {
    name: '?touch=1 taps start and steer',
    touch: true,
    async run(tab, web, engine) {
      await openGame(tab, `${web.base}/?touch=1&seed=1&date=${DATE}`);
      await tab.evaluate(() => {
        window.pointerKinds = [];
        document.addEventListener('pointerdown', (event) => {
          window.pointerKinds.push(event.pointerType);
        }, true);
      });
      const tapButton = async (name) => {
        const centre = await tab.waitFor((label) => {
          const button = document.querySelector(`button[aria-label="${label}"]`);
          if (!button || button.offsetWidth === 0) return null;
          const box = button.getBoundingClientRect();
          return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        }, name, 5000, `the button ${name}`);
        await tab.tap(centre.x, centre.y);
      };
      // A newcomer: the explanation of the U-turns first, put away with a tap.
      const gotIt = await tab.waitFor(() => {
        const button = [...document.querySelectorAll('#tips button')]
          .find((b) => b.textContent === 'Got it' && b.offsetWidth > 0);
        if (!button) return null;
        const box = button.getBoundingClientRect();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      }, null, 5000, 'the explanation of the U-turns');
      await tab.tap(gotIt.x, gotIt.y);
      await tab.waitFor(() => document.getElementById('tips').hidden, null, 5000, 'Got it');
      await startGame(tab, () => tapButton('Enter'));
      await tapButton('Right');
      await tab.waitFor(snakeIn, RIGHT_OF_HEAD, 5000, 'the snake to go right');
      const kinds = await tab.evaluate(() => window.pointerKinds);
      assert.ok(kinds.length >= 2, 'the taps reached the page');
      if (!kinds.every((kind) => kind === 'touch')) {
        noteFor(engine.name, `the driver's touch taps reached the page as ${[...new Set(kinds)]} ` +
          'pointers (the controls take every kind alike)');
      }
    },
  },
];

for (const engine of engines()) {
  report.engines.push(engine.name);
  describe(engine.name, () => {
    let web = null;
    before(async () => {
      assert.ok(engine.available(), `${engine.name} is not installed (make deps-test installs it)`);
      await engine.launch();
      web = await startServer(undefined, { inject: ERROR_CATCHER });
    });
    after(async () => {
      await web?.close();
      await engine.stop();
      for (const text of engine.notes || []) noteFor(engine.name, text);
    });
    for (const item of CASES) {
      test(`${engine.name}: ${item.name}`, { timeout: CASE_MS }, async () => {
        let outcome = 'failed';
        let tab = null;
        try {
          tab = await engine.newTab({ viewport: DESKTOP, touch: Boolean(item.touch) });
          await item.run(tab, web, engine);
          await noErrors(tab);
          outcome = 'passed';
        } finally {
          record(engine.name, item.name, outcome);
          for (const text of tab?.notes || []) noteFor(engine.name, text);
          await tab?.close().catch(() => {});
        }
      });
    }
  });
}
