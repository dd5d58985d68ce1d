// Replays in the page: a session played with real keys is kept in IndexedDB, "Share
// replay" gives a link whose demo the native program verifies, and opening the link plays
// the same games to the same pictures, against the demo's own Hall of Fame. Links that are
// damaged, truncated or too large are refused with a message; the store keeps the last
// 20 sessions and every Hall of Fame session, across reloads.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { describe, test } from 'node:test';
import { deflateSync, inflateSync } from 'node:zlib';

import { findStraightSeed } from './hall_of_fame_support.mjs';
import {
  frame, gameStatus, NATIVE_BINARY, openGame, ROOT, serverAndBrowser, waitForKeyWait,
} from './support.mjs';

const DATE = '1990-05-07';
const WINDOW_DEMO = path.join(ROOT, 'tests', 'fixtures', 'demos', 'window_complete.txt');

function native(args) {
  const run = spawnSync(NATIVE_BINARY, args, { encoding: 'latin1', timeout: 60000 });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// `coilrush --verify`: its result lines and the final picture's hash.
function verify(demo) {
  const run = native(['--verify', demo]);
  assert.equal(run.status, 0, `--verify: ${run.stderr}`);
  return {
    results: run.stdout.split('\n').filter((line) => line.startsWith('result ')),
    picture: /^end games=\d+ picture=([0-9a-f]{16}) /m.exec(run.stdout)[1],
  };
}

// The page's results in the lines --verify prints.
async function resultLines(page) {
  const results = await page.evaluate(() => window.coilrush.results);
  return results.map((r) => `result game=${r.game} points=${r.points} level=${r.level} ` +
    `rats=${r.rats} length=${r.length} end=${r.end} hof=${r.hof ? 'yes' : 'no'} ` +
    `picture=${r.picture}`);
}

// FNV-1a of the picture's palette indices, as the native picture hash.
function pictureHash(pixels) {
  let hash = 0xcbf29ce484222325n;
  for (const pixel of pixels) hash = ((hash ^ BigInt(pixel)) * 0x100000001b3n) & ((1n << 64n) - 1n);
  return hash.toString(16).padStart(16, '0');
}

function demoOf(link) {
  const data = /#demo=([A-Za-z0-9_-]+)$/.exec(link)[1];
  return inflateSync(Buffer.from(data, 'base64url')).toString('latin1');
}

async function press(page, key) {
  const waits = (await gameStatus(page)).keyWaits;
  await page.keyboard.press(key);
  return waits;
}

function shareButton(page) {
  return page.getByRole('button', { name: 'Share replay', exact: true });
}

// Presses "Share replay": the link from the clipboard, which the page shows as well.
async function share(page) {
  const before = await page.evaluate(() => window.coilrush.replay.link);
  await shareButton(page).click();
  await page.waitForFunction((old) => window.coilrush.replay.link !== old, before);
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(await page.getByRole('textbox', { name: 'Replay link' }).inputValue(), link);
  assert.equal(await page.evaluate(() => window.coilrush.replay.link), link);
  return link;
}

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Opens a replay link and waits until the replay has played to its end.
async function playLink(context, link, timeout = 60000) {
  const page = await context.newPage({ viewport: { width: 960, height: 720 } });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(link);
  await page.waitForFunction(() => window.coilrush && ['ended', 'failed'].includes(
    window.coilrush.state), null, { timeout });
  const status = await gameStatus(page);
  assert.equal(status.state, 'ended', status.message);
  assert.equal(status.mode, 'demo');
  assert.deepEqual(problems, []);
  return page;
}

async function storedSessions(page) {
  await page.waitForFunction(() => window.coilrush.replay.pending === 0);
  return page.evaluate(() => CoilrushPage.replays.stored());
}

describe('replays in the page', () => {
  const web = serverAndBrowser();

  test('a session played with real keys is shared as a link that replays it exactly',
    async () => {
      const { seed, key } = findStraightSeed(DATE);
      const permissions = ['clipboard-read', 'clipboard-write'];
      const player = await web.browser.newContext({ permissions });
      const watcher = await web.browser.newContext({ permissions });
      try {
        const page = await openGame(player, web.server.base, `?seed=${seed}&date=${DATE}`);
        await waitForKeyWait(page, 0);
        assert.equal(await shareButton(page).isVisible(), false, 'nothing to share yet');

        // Game 1: through the rat into the frame, then ANNA into the Hall of Fame.
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.coilrush.gameUnderWay);
        await waitForKeyWait(page, 1);
        let waits = await press(page, key);
        await waitForKeyWait(page, waits, 20000);
        assert.equal(await shareButton(page).isVisible(), false, 'not before the result');
        waits = await press(page, 'Enter');
        for (const letter of 'ANNA') {
          await waitForKeyWait(page, waits);
          waits = await press(page, letter);
        }
        await waitForKeyWait(page, waits);
        await press(page, 'Enter');
        await shareButton(page).waitFor({ state: 'visible', timeout: 10000 });
        const button = await shareButton(page).boundingBox();
        assert.equal(overlaps(button, await page.evaluate(() => window.coilrush.box())), false,
          'the button is not on the picture');

        const afterGame = await share(page);
        assert.match(afterGame, new RegExp(`^${web.server.base}/#demo=[A-Za-z0-9_-]+$`),
          'a link to the page itself, without its query');
        const live = await resultLines(page);
        assert.equal(live.length, 1);
        assert.match(live[0], /^result game=1 points=[1-9]\d* .* end=died hof=yes /);
        // The native replay of the page's demo agrees with the notes the page recorded.
        const shared = verify(afterGame);
        assert.deepEqual(shared.results, live);

        // Game 2 begins at the Enter the list waits for; the button goes until its result.
        // Esc quits it, and the program with it: the closing notice and the button show.
        await page.waitForFunction(() => window.coilrush.keyRead);
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.coilrush.gameUnderWay);
        assert.equal(await shareButton(page).isVisible(), false, 'hidden during a game');
        await waitForKeyWait(page, (await gameStatus(page)).keyWaits);
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => window.coilrush.state === 'ended');
        await shareButton(page).waitFor({ state: 'visible' });
        const playAgain = page.getByRole('button', { name: 'Play again', exact: true });
        assert.equal(overlaps(await shareButton(page).boundingBox(),
          await playAgain.boundingBox()), false);
        const atEnd = await share(page);
        const whole = demoOf(atEnd);
        assert.match(whole, /\n# end games=2 picture=[0-9a-f]{16}\n$/);
        assert.ok(whole.startsWith(demoOf(afterGame)), 'the session went on from the first link');
        const ended = verify(atEnd);
        assert.deepEqual(ended.results, await resultLines(page));
        assert.equal(ended.picture, await page.evaluate(() => window.coilrush.picture));

        // The whole session in a browser that has never seen it: the same games, the same
        // pictures at each result and at the end, the player only watching.
        const replay = await playLink(watcher, atEnd);
        assert.deepEqual(await resultLines(replay), ended.results);
        assert.equal(await replay.evaluate(() => window.coilrush.picture), ended.picture);
        assert.equal(pictureHash(await frame(replay)), ended.picture, 'the picture shown');
        assert.deepEqual(await replay.evaluate(() => window.coilrush.keys), []);
        assert.equal(await shareButton(replay).isVisible(), false);

        // In the player's own browser, whose table now holds ANNA, the first link still
        // plays against the table it started from (ANNA listed once, as natively).
        const again = await playLink(player, afterGame);
        assert.deepEqual(await resultLines(again), shared.results);
        await again.close();

        // The session is kept: a reload finds it whole, under the name of its best result.
        await page.reload();
        await waitForKeyWait(page, 0);
        const kept = await storedSessions(page);
        assert.equal(kept.length, 2, 'the session and the new one');
        assert.match(kept[0].name, /^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_[1-9]\d*pts_hof\.txt$/);
        assert.equal(kept[0].complete, true);
        assert.equal(kept[0].text, whole);
        assert.match(kept[1].name, /_0pts\.txt$/);
      } finally {
        await watcher.close();
        await player.close();
      }
    });

  test('keys of the last second are kept when the page is left', async () => {
    const context = await web.browser.newContext();
    try {
      const page = await openGame(context, web.server.base, `?seed=4&date=${DATE}`);
      await waitForKeyWait(page, 0);
      // Enter is handed over at the next step; the arrow, within a second of it, would
      // wait for the next second, but the page is reloaded before that.
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.coilrush.gameUnderWay);
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction(() => window.coilrush.keys.length === 2);
      await page.reload();
      await waitForKeyWait(page, 0);
      const [left] = await storedSessions(page);
      assert.match(left.text, /\nkey Enter\n(wait \d+\n)*key Down\n$/);
      assert.equal(left.complete, false);
    } finally {
      await context.close();
    }
  });

  test('a link the native program makes plays in the page as the native replay does',
    async () => {
      const made = native(['--replay-link', WINDOW_DEMO, '--base', `${web.server.base}/`]);
      assert.equal(made.status, 0, made.stderr);
      const link = made.stdout.trim();
      const expected = verify(link);
      const context = await web.browser.newContext();
      try {
        const page = await playLink(context, link);
        assert.deepEqual(await resultLines(page), expected.results);
        assert.equal(pictureHash(await frame(page)), expected.picture);

        // Opened in a tab that shows the game already, the link changes only the fragment:
        // the page loads again and plays it.
        const tab = await openGame(context, web.server.base, '');
        await waitForKeyWait(tab, 0);
        await tab.evaluate((href) => { window.location.href = href; }, link);
        await tab.waitForFunction(() => window.coilrush.mode === 'demo' &&
          window.coilrush.state === 'ended', null, { timeout: 60000 });
        assert.deepEqual(await resultLines(tab), expected.results);
      } finally {
        await context.close();
      }
    });

  test('where the browser refuses storage and the clipboard, the game plays and the link ' +
    'is shown to copy', async () => {
    const context = await web.browser.newContext();
    try {
      await context.addInitScript(() => {
        const open = IDBFactory.prototype.open;
        IDBFactory.prototype.open = function (name, ...rest) {
          if (name === 'coilrush-replays') throw new DOMException('refused here', 'SecurityError');
          return open.call(this, name, ...rest);
        };
        navigator.clipboard.writeText =
          () => Promise.reject(new DOMException('no', 'NotAllowedError'));
      });
      const page = await context.newPage({ viewport: { width: 960, height: 720 } });
      const said = [];
      page.on('console', (message) => {
        if (message.type() === 'error') said.push(message.text());
      });
      await page.goto(`${web.server.base}/?seed=3&date=${DATE}`);
      await waitForKeyWait(page, 0);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.coilrush.gameUnderWay);
      await waitForKeyWait(page, 1);
      await page.keyboard.press('ArrowUp');
      await shareButton(page).click({ timeout: 15000 });
      await page.getByRole('status').filter({ hasText: 'Copy the link from the field.' })
        .waitFor();
      const field = await page.evaluate(() => {
        const active = document.activeElement;
        return { label: active.getAttribute('aria-label'), value: active.value,
          start: active.selectionStart, end: active.selectionEnd };
      });
      assert.equal(field.label, 'Replay link', 'the field has the focus');
      assert.deepEqual([field.start, field.end], [0, field.value.length], 'all of it selected');
      assert.deepEqual(verify(field.value).results, await resultLines(page));
      const status = await gameStatus(page);
      assert.equal(status.state, 'running');
      assert.equal(status.storage.persistent, true, 'the Hall of Fame is kept as before');
      assert.match(await page.evaluate(() => window.coilrush.replay.error), /refused here/);
      assert.equal(said.length, 1, said.join('\n'));
      assert.match(said[0], /^coilrush: cannot keep replays in the browser's storage: /);
      // The game still has the keyboard: Enter leaves the game over as before.
      const waits = (await gameStatus(page)).keyWaits;
      await page.keyboard.press('Enter');
      await waitForKeyWait(page, waits);
      assert.ok((await page.evaluate(() => window.coilrush.keys)).at(-1)[0] === 13);
    } finally {
      await context.close();
    }
  });

  const good = native(['--replay-link', WINDOW_DEMO]).stdout.trim().replace(/^index\.html/, '');
  const data = good.slice('#demo='.length);
  const middle = Math.floor(data.length / 2);
  // The messages are the native program's own (src/host/replay/replay_link.cpp), in plain words;
  // the page offers the game instead.
  const refusals = [
    {
      name: 'a damaged link',
      fragment: '#demo=' + data.slice(0, middle) + 'AAAAAAAA' + data.slice(middle + 8),
      message: /^The replay link cannot be played: it is damaged \(its data does not unpack\)\.$/,
    },
    {
      name: 'a truncated link',
      fragment: '#demo=' + data.slice(0, Math.floor(data.length * 0.6) & ~3),
      message: /^The replay link cannot be played: it is cut short \(the end of the replay is missing\)\.$/,
    },
    {
      name: 'a link cut inside a character group',
      fragment: '#demo=' + data.slice(0, (middle & ~3) + 1),
      message: /^The replay link cannot be played: it is damaged or cut short \(its last characters are missing\)\.$/,
    },
    {
      name: 'a link with a character outside base64url',
      fragment: '#demo=' + data.slice(0, 10) + '*' + data.slice(11),
      message: /^The replay link cannot be played: it is damaged \(character 11 cannot be part of a link\)\.$/,
    },
    {
      name: 'a link that unpacks to more than a demo may hold',
      fragment: '#demo=' + deflateSync(Buffer.alloc(17 * 1024 * 1024, 0x20)).toString('base64url'),
      message: /^The replay link cannot be played: it unpacks to more than 16 MB, more than a replay may hold\.$/,
    },
    {
      name: 'a link that carries no demo',
      fragment: '#demo=',
      message: /^The replay link cannot be played: it carries no replay \(nothing follows #demo=\)\.$/,
    },
    {
      name: 'a link whose demo is malformed',
      fragment: '#demo=' + deflateSync('seed 12\nwait soon\n').toString('base64url'),
      message: /demo cannot be run[\s\S]*demo:2: wait needs a whole number/,
    },
  ];
  for (const refusal of refusals) {
    test(`${refusal.name} shows its message and plays nothing`, async () => {
      const context = await web.browser.newContext();
      try {
        const page = await openGame(context, web.server.base, refusal.fragment);
        const status = await gameStatus(page);
        assert.equal(status.state, 'failed');
        assert.match(status.message, refusal.message);
        // The same words as the native program's for the same link.
        if (refusal.message.source.startsWith('^The replay link')) {
          const run = native(['--verify', refusal.fragment]);
          assert.equal(run.stderr, 'coilrush: t' + status.message.slice(1, -1) + '\n');
        }
        assert.equal(status.keyWaits, 0, 'nothing ran');
        assert.match(await page.getByRole('alert').innerText(), refusal.message.source.startsWith('^')
          ? new RegExp(refusal.message.source.slice(0, -1)) : refusal.message);
        assert.equal(await page.locator('#screen').isVisible(), false);
        // The player came to play: a button offers the game instead, a fresh one.
        await page.getByRole('button', { name: 'Play the game instead', exact: true }).click();
        await page.waitForFunction(() => window.coilrush && window.coilrush.state === 'running' &&
          window.coilrush.keyWaits > 0, null, { timeout: 20000 });
        assert.equal((await gameStatus(page)).mode, 'play');
        assert.equal(new URL(page.url()).hash, '');
      } finally {
        await context.close();
      }
    });
  }

  test('the store keeps the last 20 sessions and every Hall of Fame session', async () => {
    const context = await web.browser.newContext();
    try {
      const page = await openGame(context, web.server.base, `?seed=5&date=${DATE}`);
      await waitForKeyWait(page, 0);
      const first = (await storedSessions(page)).map((session) => session.name);
      assert.equal(first.length, 1);
      // 25 older sessions as the page keeps them; every sixth entered the Hall of Fame.
      const generated = Array.from({ length: 25 }, (_, i) => `2020-01-01_00-00-` +
        `${String(i).padStart(2, '0')}_${i * 10}pts${i % 6 === 0 ? '_hof' : ''}.txt`);
      await page.evaluate(async (names) => {
        const db = await new Promise((resolve, reject) => {
          const opening = indexedDB.open('coilrush-replays');
          opening.onsuccess = () => resolve(opening.result);
          opening.onerror = () => reject(opening.error);
        });
        const t = db.transaction(['sessions', 'parts'], 'readwrite');
        names.forEach((name, i) => {
          t.objectStore('sessions').put({ id: 'generated-' + i, name, complete: true });
          t.objectStore('parts').put(`seed ${i}\ndate 1990-05-07\n`, ['generated-' + i, 0]);
        });
        await new Promise((resolve, reject) => {
          t.oncomplete = resolve;
          t.onabort = () => reject(t.error);
        });
        db.close();
      }, generated);

      // The next session is the 27th: the newest 20 stay (it, the first, and the
      // generated ones from 7 on), and the Hall of Fame ones older than those, 0 and 6.
      await page.reload();
      await waitForKeyWait(page, 0);
      const kept = await storedSessions(page);
      const names = kept.map((session) => session.name);
      const expected = [0, 6, ...Array.from({ length: 18 }, (_, i) => i + 7)]
        .map((i) => generated[i]);
      assert.deepEqual(names.slice(0, 21), [...expected, first[0]]);
      assert.equal(names.length, 22);
      assert.equal(kept[1].text, 'seed 6\ndate 1990-05-07\n', 'kept sessions are untouched');
    } finally {
      await context.close();
    }
  });

  test('the Share button never covers the picture or the touch controls', async () => {
    const context = await web.browser.newContext({ hasTouch: true, isMobile: true });
    await context.addInitScript(() => localStorage.setItem('coilrush-touch-tips-seen', '1'));
    try {
      const page = await openGame(context, web.server.base, `?touch=1&seed=3&date=${DATE}`,
        { width: 390, height: 844 });
      await waitForKeyWait(page, 0);
      // Straight up into the frame, with taps: a game without points, settled at once.
      const tap = (name) => page.getByRole('button', { name, exact: true }).tap();
      await tap('Enter');
      await page.waitForFunction(() => window.coilrush.gameUnderWay);
      await waitForKeyWait(page, 1);
      await tap('Up');
      await shareButton(page).waitFor({ state: 'visible', timeout: 15000 });
      for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
        await page.setViewportSize(viewport);
        // The stage is laid out again when it changes size; wait for the picture to follow.
        await page.waitForFunction((size) => {
          const stage = document.getElementById('stage').getBoundingClientRect();
          const box = window.coilrush.box();
          return window.innerWidth === size.width &&
            Math.abs(Math.min(stage.width, (stage.height * 4) / 3) - box.width) < 1.5;
        }, viewport);
        const button = await shareButton(page).boundingBox();
        const picture = await page.evaluate(() => window.coilrush.box());
        const inView = button.x >= 0 && button.y >= 0 &&
          button.x + button.width <= viewport.width && button.y + button.height <= viewport.height;
        assert.ok(inView, `the button is in the window at ${viewport.width} x ${viewport.height}`);
        assert.equal(overlaps(button, picture), false, `${viewport.width} x ${viewport.height}`);
        for (const control of await page.locator('#pad button, #keys button').all()) {
          assert.equal(overlaps(button, await control.boundingBox()), false,
            `a touch control at ${viewport.width} x ${viewport.height}`);
        }
        assert.ok(picture.width > viewport.width / 2, 'the picture keeps its room');
      }
    } finally {
      await context.close();
    }
  });

  test('a session without a game offers no replay, only a fresh game', async () => {
    const context = await web.browser.newContext();
    try {
      const page = await openGame(context, web.server.base, `?seed=3&date=${DATE}`);
      await waitForKeyWait(page, 0);
      // A key ends the title and the game sets up; Esc quits it before the snake moved.
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.coilrush.gameUnderWay);
      await waitForKeyWait(page, 1);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.coilrush.state === 'ended');
      const again = page.getByRole('button', { name: 'Play again', exact: true });
      await again.waitFor({ state: 'visible' });
      assert.equal(await shareButton(page).isVisible(), false, 'no game, nothing to share');
      assert.deepEqual(await page.evaluate(() => window.coilrush.results.map((r) =>
        [r.end, r.played])), [['quit', false]]);
      await again.click();
      await page.waitForFunction(() => window.coilrush && window.coilrush.state === 'running' &&
        window.coilrush.keyWaits > 0, null, { timeout: 20000 });
    } finally {
      await context.close();
    }
  });

  test('a replay says that it plays, and at its end offers the game itself', async () => {
    const made = native(['--replay-link', WINDOW_DEMO, '--base', `${web.server.base}/`]);
    assert.equal(made.status, 0, made.stderr);
    const context = await web.browser.newContext();
    try {
      const page = await context.newPage({ viewport: { width: 960, height: 720 } });
      await page.goto(made.stdout.trim());
      await page.waitForFunction(() => window.coilrush && window.coilrush.state === 'running');
      // A line beside the picture while it plays, not over it.
      const line = page.locator('#say');
      assert.equal(await line.isVisible(), true);
      assert.match(await line.innerText(), /^Watching a replay/);
      assert.equal(overlaps(await line.boundingBox(), await page.evaluate(() => window.coilrush.box())),
        false);
      await page.waitForFunction(() => window.coilrush.state === 'ended', null, { timeout: 60000 });
      const yours = page.getByRole('button', { name: 'Play it yourself', exact: true });
      assert.equal(await yours.isVisible(), true);
      // A fresh game: the page's own address, not the replay again.
      await yours.click();
      await page.waitForFunction(() => window.coilrush && window.coilrush.state === 'running' &&
        window.coilrush.keyWaits > 0, null, { timeout: 20000 });
      assert.equal((await gameStatus(page)).mode, 'play');
      assert.equal(page.url(), `${web.server.base}/`);
      assert.equal(await line.innerText(), '');
    } finally {
      await context.close();
    }
  });

  test('the room of Share replay is kept: the picture does not move when it comes', async () => {
    for (const setting of [
      { viewport: { width: 390, height: 844 }, touch: true },
      { viewport: { width: 844, height: 390 }, touch: true },
      { viewport: { width: 1000, height: 600 }, touch: false },
    ]) {
      const context = await web.browser.newContext({ hasTouch: setting.touch,
        isMobile: setting.touch, viewport: setting.viewport });
      await context.addInitScript(() => localStorage.setItem('coilrush-touch-tips-seen', '1'));
      try {
        const page = await openGame(context, web.server.base, `?seed=3&date=${DATE}`,
          setting.viewport);
        await waitForKeyWait(page, 0);
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.coilrush.gameUnderWay);
        await waitForKeyWait(page, 1);
        const before = await page.evaluate(() => window.coilrush.box());
        const controls = await page.locator('#pad button, #keys button').evaluateAll((list) =>
          list.map((b) => JSON.stringify(b.getBoundingClientRect())));
        await page.keyboard.press('ArrowUp');
        await shareButton(page).waitFor({ state: 'visible', timeout: 15000 });
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
        const what = `${setting.viewport.width} x ${setting.viewport.height}`;
        assert.deepEqual(await page.evaluate(() => window.coilrush.box()), before, what);
        assert.deepEqual(await page.locator('#pad button, #keys button').evaluateAll((list) =>
          list.map((b) => JSON.stringify(b.getBoundingClientRect()))), controls, what);
      } finally {
        await context.close();
      }
    }
  });
});
