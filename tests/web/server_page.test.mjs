// The world Hall of Fame's page, served by a real coilrush-server on a loopback port with
// the game's bundle under /play/: legible at desktop and phone sizes (screenshots kept in
// build-web/test-shots/ to look at), hostile names shown as typed and running nothing,
// readable without JavaScript, and a Watch link that plays the stored demo in the game's
// page to the results the server verified.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { gameStatus, launchBrowser, makeTempDir, ROOT, WEB_BUILD } from './support.mjs';
import { botDemo, SERVER_BINARY, startWorldServer } from './world_support.mjs';

const SHOTS = path.join(WEB_BUILD, 'test-shots');
const TODAY = '2026-12-31';
const WINDOW_DEMO = path.join(ROOT, 'tests', 'fixtures', 'demos', 'window_complete.txt');
const HOSTILE = [
  '<script>alert(1)', '"><img src=x>', '<b onmouseover=x>B', "x'); DROP TABLE s;--",
  '&amp; &lt;', '{{7*7}} ${7*7}',
];

async function submit(base, name, demo) {
  const response = await fetch(`${base}/api/v1/submissions`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name, demo }),
  });
  const body = await response.json();
  assert.ok(response.status === 201 || response.status === 200, JSON.stringify(body));
  return body;
}

// The page's results in the lines --verify prints, and the server's in the same form.
async function pageResults(page) {
  const results = await page.evaluate(() => window.coilrush.results);
  return results.map((r) => `game=${r.game} points=${r.points} level=${r.level} rats=${r.rats} ` +
    `length=${r.length} end=${r.end} hof=${r.hof ? 'yes' : 'no'} picture=${r.picture}`);
}
function serverResults(session) {
  return session.games.map((g) => `game=${g.game} points=${g.points} level=${g.level} ` +
    `rats=${g.rats} length=${g.length} end=${g.end} hof=${g.hof ? 'yes' : 'no'} ` +
    `picture=${g.picture}`);
}

describe('the world Hall of Fame page', { skip: !fs.existsSync(SERVER_BINARY) &&
  `no ${SERVER_BINARY}: build the server (make build)` }, () => {
  const shared = { server: null, browser: null, data: null, watched: null };

  before(async () => {
    shared.data = makeTempDir();
    shared.server = await startWorldServer(path.join(shared.data, 'data'), null, { today: TODAY });
    shared.browser = await launchBrowser();
    const base = shared.server.base;
    // A board with scores of all sizes, hostile names among them, today's daily game,
    // and the short session played in the window for the Watch link.
    const plain = botDemo('2', 15, 2);
    for (let i = 0; i < HOSTILE.length + 2; i++) {
      const name = i < HOSTILE.length ? HOSTILE[i] : `PLAYER ${String.fromCharCode(65 + i)}`;
      await submit(base, name, `${plain}# copy ${i}\n`);
    }
    await submit(base, 'ABCDEFGHIJKLMNOPQRST', botDemo('3', 20, 3));
    await submit(base, 'DORA', botDemo(`daily:${TODAY}`, 20, 1));
    await submit(base, 'EMIL', botDemo('daily:2026-12-30', 20, 1));
    shared.watched = await submit(base, 'ANNA', fs.readFileSync(WINDOW_DEMO, 'latin1'));
    fs.mkdirSync(SHOTS, { recursive: true });
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.kill('SIGTERM');
    if (shared.data) fs.rmSync(shared.data, { recursive: true, force: true });
  });

  for (const size of [
    { name: 'desktop', viewport: { width: 1280, height: 900 }, scale: 1, mobile: false },
    { name: 'phone', viewport: { width: 390, height: 844 }, scale: 3, mobile: true },
  ]) {
    test(`legible at ${size.name} size, every name as typed, no script`, async () => {
      const context = await shared.browser.newContext({
        viewport: size.viewport, deviceScaleFactor: size.scale, isMobile: size.mobile,
        hasTouch: size.mobile, javaScriptEnabled: false,
      });
      try {
        const page = await context.newPage();
        const dialogs = [];
        page.on('dialog', (dialog) => {
          dialogs.push(dialog.message());
          dialog.dismiss();
        });
        const response = await page.goto(`${shared.server.base}/`);
        assert.equal(response.status(), 200);
        await page.screenshot({ path: path.join(SHOTS, `world-hall-of-fame-${size.name}.png`),
          fullPage: true });
        await page.screenshot({ path: path.join(SHOTS, `world-hall-of-fame-${size.name}-top.png`) });

        // Nothing wider than the screen: no sideways scrolling.
        const widths = await page.evaluate(() => ({
          page: document.documentElement.scrollWidth, view: window.innerWidth,
        }));
        assert.ok(widths.page <= widths.view, `${widths.page} px wide in ${widths.view}`);
        // Every board inside its box.
        const overflow = await page.$$eval('.box', (boxes) => boxes.map((box) => {
          const table = box.querySelector('table');
          if (!table) return 0;
          return table.getBoundingClientRect().right - box.getBoundingClientRect().right;
        }));
        for (const over of overflow) assert.ok(over <= 0, `a board ${over} px past its box`);
        // Text of a readable size, every name whole in its cell.
        const rows = await page.$$eval('#all tbody tr', (trs) => trs.map((tr) => {
          const name = tr.querySelector('.name');
          const style = getComputedStyle(name);
          return {
            name: name.textContent, size: parseFloat(style.fontSize),
            clipped: name.scrollWidth > name.clientWidth + 1,
            watch: tr.querySelector('a').getAttribute('href'),
          };
        }));
        assert.ok(rows.length >= 12, `${rows.length} rows`);
        for (const row of rows) {
          assert.ok(row.size >= 14, `${row.name}: ${row.size} px`);
          assert.equal(row.clipped, false, `${row.name} is cut off`);
          assert.match(row.watch, /^\/watch\/[0-9a-f]{24}$/);
        }
        const names = new Set(rows.map((row) => row.name));
        for (const name of [...HOSTILE, 'ABCDEFGHIJKLMNOPQRST', 'DORA', 'EMIL', 'ANNA']) {
          assert.ok(names.has(name), `${name} as typed`);
        }
        // The daily boards: today's and the day before.
        assert.deepEqual(await page.$$eval('#today tbody .name', (cells) =>
          cells.map((cell) => cell.textContent)), ['DORA']);
        assert.deepEqual(await page.$$eval('[id="2026-12-30"] tbody .name', (cells) =>
          cells.map((cell) => cell.textContent)), ['EMIL']);
        // The names made no element and ran nothing.
        const made = await page.evaluate(() => ({
          scripts: document.scripts.length, images: document.images.length,
          bold: document.querySelectorAll('b').length,
        }));
        assert.deepEqual(made, { scripts: 0, images: 0, bold: 0 });
        assert.deepEqual(dialogs, []);
        // The game's own look: the box's white frame round its red field, yellow text.
        const box = await page.$eval('#all', (element) => {
          const style = getComputedStyle(element);
          return { border: style.borderTopColor, field: style.backgroundColor,
            text: style.color, drawn: element.querySelector('h2 svg path') !== null };
        });
        assert.deepEqual(box, { border: 'rgb(255, 255, 255)', field: 'rgb(255, 85, 85)',
          text: 'rgb(255, 255, 85)', drawn: true });
      } finally {
        await context.close();
      }
    });
  }

  test('a Watch link plays the stored demo to the results the server verified', async () => {
    const context = await shared.browser.newContext({ viewport: { width: 960, height: 720 } });
    try {
      const page = await context.newPage();
      const problems = [];
      page.on('pageerror', (error) => problems.push(error.message));
      await page.goto(`${shared.server.base}/`);
      const id = shared.watched.id;
      await Promise.all([
        page.waitForURL(/\/play\/#demo=/),
        page.click(`#all a[href="/watch/${id}"]`),
      ]);
      await page.waitForFunction(() => window.coilrush && ['ended', 'failed'].includes(
        window.coilrush.state), null, { timeout: 60000 });
      const status = await gameStatus(page);
      assert.equal(status.state, 'ended', status.message);
      assert.equal(status.mode, 'demo');
      assert.deepEqual(await pageResults(page), serverResults(shared.watched));
      assert.equal(await page.evaluate(() => window.coilrush.picture), shared.watched.picture);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
