// A game played with real keys ends in the Hall of Fame; the entry is still there after
// the page is reloaded, online and offline, because the score file lives in the browser's
// IndexedDB.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  boundingBox, findStraightSeed, hallOfFameBox, RAT, readScoreFile, scoreFileOf, tableNames,
} from './hall_of_fame_support.mjs';
import {
  frame, gameStatus, openGame, serverAndBrowser, waitForKeyWait, waitForWorker, WIDTH,
} from './support.mjs';

const DATE = '1990-05-07';

function region(pixels, box) {
  const rows = [];
  for (let y = box.y1; y <= box.y2; y++) {
    rows.push(Array.from(pixels.subarray(y * WIDTH + box.x1, y * WIDTH + box.x2 + 1)).join(','));
  }
  return rows;
}

async function press(page, key) {
  const waits = (await gameStatus(page)).keyWaits;
  await page.keyboard.press(key);
  return waits;
}

// Leaves the title and waits until the game waits for the first command.
async function startGame(page) {
  await waitForKeyWait(page, 0);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.coilrush.frame()[100 * 640 + 1] === 10, null,
    { timeout: 10000 });
  await waitForKeyWait(page, 1);
}

// From the title through the rat into the frame: the game-over box waits for Enter.
async function toGameOver(page, key) {
  await startGame(page);
  await page.waitForFunction(() => window.coilrush.frame().some(
    (value, i) => (value === 7 || value === 6) && i > 25 * 640), null, { timeout: 10000 });
  const waits = await press(page, key);
  await waitForKeyWait(page, waits, 20000);
}

// From the game-over box: Enter, the name and Enter; then the list waits for Enter, and
// what changed has been written back.
async function enterName(page, name) {
  const waits = await press(page, 'Enter');
  await waitForKeyWait(page, waits);
  await typeName(page, name);
}

// At the name prompt: the name and Enter; then the list waits for Enter, and what changed
// has been written back.
async function typeName(page, name) {
  let waits = 0;
  for (const letter of name) {
    waits = await press(page, letter);
    await waitForKeyWait(page, waits);
  }
  waits = await press(page, 'Enter');
  await waitForKeyWait(page, waits);
  await page.waitForFunction(() => !window.coilrush.storage.busy);
}

// The Hall of Fame as a tab opened now finds it.
async function freshTabNames(context, base) {
  const page = await openGame(context, base, `?date=${DATE}`);
  try {
    await waitForKeyWait(page, 0);
    return tableNames(await readScoreFile(page));
  } finally {
    await page.close();
  }
}

describe('the Hall of Fame in the browser', () => {
  const web = serverAndBrowser();

  test('an entry made with real keys survives reloads, offline and back online', async () => {
    const { seed, key, rat } = findStraightSeed(DATE);
    const context = await web.browser.newContext();
    try {
      const page = await openGame(context, web.server.base, `?seed=${seed}&date=${DATE}`);
      await startGame(page);
      await page.waitForFunction(() => window.coilrush.frame().some(
        (value, i) => (value === 7 || value === 6) && i > 25 * 640), null, { timeout: 10000 });
      const shown = boundingBox(await frame(page), RAT);
      assert.deepEqual([shown.x1, shown.y1, shown.x2, shown.y2], [rat.x1, rat.y1, rat.x2, rat.y2],
        'the rat is where the native run put it');

      // Through the rat into the frame; then the game-over box waits for Enter.
      let waits = await press(page, key);
      await waitForKeyWait(page, waits, 20000);
      waits = await press(page, 'Enter');
      for (const letter of 'ANNA') {
        await waitForKeyWait(page, waits);
        waits = await press(page, letter);
      }
      await waitForKeyWait(page, waits);
      waits = await press(page, 'Enter');
      await waitForKeyWait(page, waits);  // the list is shown and waits for Enter
      const firstList = await frame(page);
      const box = hallOfFameBox(firstList);
      assert.ok(box.x2 - box.x1 > 100 && box.y2 - box.y1 > 100, 'the Hall of Fame is shown');

      await page.waitForFunction(() => !window.coilrush.storage.busy);
      const written = await readScoreFile(page);
      assert.match(written, /^[1-9][0-9]*\r\n1\r\nANNA *\r\n1990\/5\/7\r\n/,
        'the entry leads the score file');
      const before = await gameStatus(page);
      assert.equal(before.storage.persistent, true);
      assert.equal(before.storage.error, '');

      await page.reload();
      await page.waitForFunction(() => window.coilrush && window.coilrush.state === 'running');
      assert.equal(await readScoreFile(page), written, 'the score file came back from storage');

      // A game without points does not enter the table; the list it shows is the same.
      await startGame(page);
      waits = await press(page, 'ArrowUp');
      await waitForKeyWait(page, waits, 20000);
      waits = await press(page, 'Enter');
      await waitForKeyWait(page, waits);
      const secondList = await frame(page);
      assert.deepEqual(hallOfFameBox(secondList), box);
      assert.deepEqual(region(secondList, box), region(firstList, box));

      // Offline the page comes from its service worker and the table from IndexedDB; and
      // again once the network is back.
      await page.waitForFunction(() => !window.coilrush.storage.busy);
      const kept = await readScoreFile(page);
      assert.match(kept, /^[1-9][0-9]*\r\n1\r\nANNA *\r\n/);
      await waitForWorker(page);
      for (const offline of [true, false]) {
        await context.setOffline(offline);
        await page.reload();
        await page.waitForFunction(() => window.coilrush && window.coilrush.state === 'running');
        assert.equal(await readScoreFile(page), kept, offline ? 'offline' : 'back online');
        assert.equal((await gameStatus(page)).storage.persistent, true);
      }
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });

  test('two tabs of one browser: an entry one tab made is not lost at the other\'s game over',
    async () => {
      const { seed, key } = findStraightSeed(DATE);
      const context = await web.browser.newContext();
      try {
        // A and Q are opened first and have read the (empty) table; then B plays and enters
        // BERT.
        const query = `?seed=${seed}&date=${DATE}`;
        const a = await openGame(context, web.server.base, query);
        await waitForKeyWait(a, 0);
        const q = await openGame(context, web.server.base, query);
        await waitForKeyWait(q, 0);
        const b = await openGame(context, web.server.base, query);
        await toGameOver(b, key);
        await enterName(b, 'BERT');
        assert.deepEqual(tableNames(await readScoreFile(b)), ['BERT']);

        // Q quits without a game: its end writes nothing over the table.
        await q.keyboard.press('Escape');
        await waitForKeyWait(q, 1);
        await q.keyboard.press('Escape');
        await q.waitForFunction(() => window.coilrush.state === 'ended' &&
          !window.coilrush.storage.busy);
        assert.deepEqual(await freshTabNames(context, web.server.base), ['BERT']);

        // A's game over reads the table as B left it: ANNA goes below BERT (the same points).
        await toGameOver(a, key);
        await enterName(a, 'ANNA');
        assert.deepEqual(tableNames(await readScoreFile(a)), ['BERT', 'ANNA']);
        assert.deepEqual(await freshTabNames(context, web.server.base), ['BERT', 'ANNA'],
          'a tab opened now finds both entries');

        // And back: B's next game over (straight up into the frame, no points) reads the
        // table anew, and its list shows ANNA too.
        let waits = await press(b, 'Enter');  // the list goes; the next game waits
        await waitForKeyWait(b, waits);
        waits = await press(b, 'ArrowUp');
        await waitForKeyWait(b, waits);
        waits = await press(b, 'Enter');
        await waitForKeyWait(b, waits);
        assert.deepEqual(tableNames(await readScoreFile(b)), ['BERT', 'ANNA']);
        assert.deepEqual(await freshTabNames(context, web.server.base), ['BERT', 'ANNA']);
        for (const page of [a, b, q]) {
          const status = await gameStatus(page);
          assert.equal(status.storage.error, '', 'no use of the folder went without its lock');
          assert.deepEqual(page.problems, []);
        }
      } finally {
        await context.close();
      }
    });

  test('two tabs at the name prompt at once: the later save goes into the table as the ' +
    'other left it', async () => {
    const { seed, key } = findStraightSeed(DATE);
    const context = await web.browser.newContext();
    try {
      const query = `?seed=${seed}&date=${DATE}`;
      const a = await openGame(context, web.server.base, query);
      const b = await openGame(context, web.server.base, query);
      // Both game overs read the empty table and ask for a name.
      for (const page of [a, b]) {
        await toGameOver(page, key);
        const waits = await press(page, 'Enter');
        await waitForKeyWait(page, waits);
      }
      await typeName(b, 'BERT');
      await typeName(a, 'ANNA');
      // A's save read the table anew: BERT stays first, ANNA (the same points) second, as
      // A's list shows it.
      assert.deepEqual(tableNames(await readScoreFile(a)), ['BERT', 'ANNA']);
      assert.deepEqual(await freshTabNames(context, web.server.base), ['BERT', 'ANNA']);
      assert.deepEqual(a.problems, []);
      assert.deepEqual(b.problems, []);
    } finally {
      await context.close();
    }
  });

  test('a tab waits for another tab\'s use of the Hall of Fame to end, then reads it anew',
    async () => {
      const { seed, key } = findStraightSeed(DATE);
      const context = await web.browser.newContext();
      try {
        const a = await openGame(context, web.server.base, `?seed=${seed}&date=${DATE}`);
        await toGameOver(a, key);
        assert.deepEqual(tableNames(await readScoreFile(a)), [], 'the table is still empty');

        // Tab C takes the folder, as the game does before it reads the table, and keeps it.
        const c = await openGame(context, web.server.base, `?date=${DATE}`);
        await waitForKeyWait(c, 0);
        await c.evaluate(() => CoilrushPage.saveFolder.take());
        const before = await gameStatus(a);
        const waits = await press(a, 'Enter');  // A's game over now reads the table: it waits
        await a.waitForTimeout(1000);
        const meanwhile = await gameStatus(a);
        assert.equal(meanwhile.keyWaits, waits, 'A waits while C uses the folder');
        assert.equal(meanwhile.storage.takes, before.storage.takes);

        // C writes a table with a better entry and ends its use: A goes on from that table.
        await c.evaluate((text) => {
          FS.writeFile('/coilrush/COILRUSH.SCO', text);
          CoilrushPage.saveFolder.give();
        }, scoreFileOf([{ points: 60000, level: 9, name: 'CARL', date: '1990/5/6' }]));
        await waitForKeyWait(a, waits, 10000);
        const after = await gameStatus(a);
        assert.equal(after.storage.takes, before.storage.takes + 1);
        assert.ok(after.storage.lockWaitMs >= 900, `A waited ${after.storage.lockWaitMs} ms`);
        assert.deepEqual(tableNames(await readScoreFile(a)), ['CARL'], 'A read what C wrote');
        await typeName(a, 'ANNA');
        assert.deepEqual(await freshTabNames(context, web.server.base), ['CARL', 'ANNA']);
        assert.deepEqual(a.problems, []);
        assert.deepEqual(c.problems, []);
      } finally {
        await context.close();
      }
    });

  test('storage that never answers keeps no player waiting: the page says so and plays',
    async () => {
      const context = await web.browser.newContext();
      try {
        // IndexedDB opens nothing and never answers, as a private window of some browsers.
        await context.addInitScript(() => {
          IDBFactory.prototype.open = () => ({});
        });
        const page = await context.newPage({ viewport: { width: 960, height: 720 } });
        const problems = [];
        page.on('pageerror', (error) => problems.push(error.message));
        await page.goto(`${web.server.base}/?seed=3&date=${DATE}`);
        // A few seconds on, the page says what it waits for, over the blank stage.
        const loading = page.locator('#loading');
        await loading.waitFor({ state: 'visible', timeout: 10000 });
        assert.match(await loading.innerText(),
          /^COILRUSH is still loading: waiting for the browser's storage/);
        assert.equal((await gameStatus(page)).state, 'loading');
        // Then the game starts without it, and the bar says the table is not kept.
        await page.waitForFunction(() => window.coilrush.state === 'running', null,
          { timeout: 10000 });
        await waitForKeyWait(page, 0);
        assert.equal(await loading.isVisible(), false);
        const said = page.locator('#say');
        assert.equal(await said.isVisible(), true);
        assert.match(await said.innerText(), /storage does not answer.*Hall of Fame will not be kept/);
        const status = await gameStatus(page);
        assert.equal(status.storage.persistent, false);
        assert.match(status.storage.error, /did not answer/);
        // The game plays, and its game over reaches the score file in memory.
        await startGame(page);
        const waits = await press(page, 'ArrowUp');
        await waitForKeyWait(page, waits, 20000);
        assert.match(await page.evaluate(() => FS.readFile('COILRUSH.SCO', { encoding: 'utf8' })),
          /\r\n/);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
});
