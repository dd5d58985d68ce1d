// The page and the world Hall of Fame, against a real coilrush-server on a free loopback
// port: the Daily game button plays the day's game (its demo verified by the native
// program and taken by the server as that day's), "Send to the world Hall of Fame" gives
// the rank that the server's board then shows (from the server's own /play/ and from a page
// on another site that the server allows), a name held by another player's key gets the
// page's message, a key downloaded and uploaded into a fresh browser sends as the same
// player, and a browser without Ed25519 says so and sends nothing. Screenshots of the bar
// and the dialog at desktop and phone sizes are kept in build-web/test-shots/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { findStraightSeed } from './hall_of_fame_support.mjs';
import {
  gameStatus, launchBrowser, makeTempDir, NATIVE_BINARY, startServer, waitForKeyWait, WEB_BUILD,
} from './support.mjs';
import {
  botDemo, dailySeed, SERVER_BINARY, startWorldServer, utcToday,
} from './world_support.mjs';

const SHOTS = path.join(WEB_BUILD, 'test-shots');
const DATE = '1990-05-07';
const NO_KEYS = "This browser cannot make a player's key, so it cannot send to the world " +
  'Hall of Fame.';

function verify(demo) {
  const dir = makeTempDir();
  try {
    fs.writeFileSync(path.join(dir, 'demo.txt'), demo, 'latin1');
    const run = spawnSync(NATIVE_BINARY, ['--verify', path.join(dir, 'demo.txt')],
      { encoding: 'latin1', timeout: 60000 });
    assert.equal(run.status, 0, `--verify: ${run.stdout}${run.stderr}`);
    return run.stdout;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function fingerprint(publicBytes) {
  const hex = crypto.createHash('sha256').update(publicBytes).digest('hex').slice(0, 8);
  return `${hex.slice(0, 4)}-${hex.slice(4)}`;
}

async function openPage(context, url, viewport = { width: 960, height: 720 }) {
  const page = await context.newPage({ viewport });
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
  await page.goto(url);
  await page.waitForFunction(() => window.coilrush && window.coilrush.state !== 'loading',
    null, { timeout: 20000 });
  return page;
}

const button = (page, name) => page.getByRole('button', { name, exact: true });
const sendButton = (page) => button(page, 'Send to the world Hall of Fame');

async function press(page, key) {
  const waits = (await gameStatus(page)).keyWaits;
  await page.keyboard.press(key);
  return waits;
}

// One game with real keys: Enter starts it, `key` steers the snake (into the first rat
// when the seed puts it in line), then the game-over screens, with `name` typed when the
// game enters the Hall of Fame, until the result has settled. `during(page)` runs while
// the game is under way.
async function playOneGame(page, key, name, during = async () => {}) {
  await waitForKeyWait(page, 0);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.coilrush.gameUnderWay);
  await during(page);
  await waitForKeyWait(page, 1);
  let waits = await press(page, key);
  await waitForKeyWait(page, waits, 20000);
  waits = await press(page, 'Enter');
  let typed = false;
  for (;;) {
    await page.waitForFunction((n) => window.coilrush.keyWaits > n ||
      !window.coilrush.gameUnderWay, waits, { timeout: 20000 });
    const s = await page.evaluate(() => ({ underWay: window.coilrush.gameUnderWay,
      reading: window.coilrush.keyReadFor }));
    if (!s.underWay) break;
    if (s.reading === 'name' && !typed) {
      for (const letter of name) {
        waits = await press(page, letter);
        await waitForKeyWait(page, waits);
      }
      typed = true;
    }
    waits = await press(page, 'Enter');
  }
  await sendButton(page).waitFor({ state: 'visible', timeout: 10000 });
}

const dialog = (page) => page.locator('#world');
async function openDialog(page) {
  await sendButton(page).click();
  await dialog(page).waitFor({ state: 'visible' });
  await page.waitForFunction(() => window.coilrush.world.keys !== null);
}
// Sends under `name` (or the name the dialog offers): the server's answer.
async function sendAs(page, name) {
  const before = await page.evaluate(() => window.coilrush.world.answer);
  if (name !== undefined) await page.fill('#world-name', name);
  await dialog(page).getByRole('button', { name: 'Send', exact: true }).click();
  await page.waitForFunction((old) => window.coilrush.world.answer !== old &&
    !/^Sending/.test(window.coilrush.world.said), before, { timeout: 30000 });
  return page.evaluate(() => ({ ...window.coilrush.world.answer, said: window.coilrush.world.said,
    key: window.coilrush.world.key, request: window.coilrush.world.answer.request }));
}

async function board(base, which) {
  const response = await fetch(`${base}/api/v1/boards/${which}`);
  assert.equal(response.status, 200);
  return (await response.json()).rows;
}

function inside(inner, outer) {
  return inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 &&
    inner.x + inner.width <= outer.x + outer.width + 0.5 &&
    inner.y + inner.height <= outer.y + outer.height + 0.5;
}
function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

describe('the page and the world Hall of Fame', { skip: !fs.existsSync(SERVER_BINARY) &&
  `no ${SERVER_BINARY}: build the server (make build)` }, () => {
  const shared = { world: null, site: null, browser: null, data: null, straight: null };

  before(async () => {
    shared.data = makeTempDir();
    // Another site whose page sends to the world server: the address its build names.
    const site = {};
    shared.site = await startServer(WEB_BUILD, site);
    shared.world = await startWorldServer(path.join(shared.data, 'data'), shared.site.base);
    site.inject = `<meta name="coilrush-world" content="${shared.world.base}/">`;
    shared.browser = await launchBrowser();
    shared.straight = findStraightSeed(DATE);
    fs.mkdirSync(SHOTS, { recursive: true });
  });
  after(async () => {
    await shared.browser?.close();
    await shared.site?.close();
    shared.world?.kill('SIGTERM');
    if (shared.data) fs.rmSync(shared.data, { recursive: true, force: true });
  });

  test('Daily game plays the day\'s game, which the server takes as that day\'s', async () => {
    const context = await shared.browser.newContext();
    try {
      const page = await openPage(context, `${shared.world.base}/play/`);
      const daily = button(page, 'Daily game');
      await daily.waitFor({ state: 'visible' });
      await Promise.all([page.waitForURL(/\/play\/\?daily$/), daily.click()]);
      await page.waitForFunction(() => window.coilrush && window.coilrush.state === 'running');
      const today = utcToday();
      assert.equal(await page.evaluate(() => window.coilrush.world.daily), today);
      // Nothing new while it plays: no button, nothing said in the bar.
      await playOneGame(page, 'ArrowUp', 'DAY', async () => {
        assert.equal(await page.locator('#say').textContent(), '');
        assert.equal(await page.locator('#bar button:visible').count(), 0);
      });
      assert.equal(await daily.isVisible(), false, 'no Daily game button in the daily game');
      const demo = await page.evaluate(() => WebReplays.sessionText());
      assert.match(demo, new RegExp(`^seed ${dailySeed(today)}\ndate ${today}\n`));
      assert.match(demo, new RegExp(`^# daily day=${today}$`, 'm'));
      assert.match(verify(demo), /^verdict: the demo checks out/m);

      await openDialog(page);
      const answer = await sendAs(page, 'DAILY DORA');
      assert.equal(answer.status, 201, JSON.stringify(answer.body));
      assert.equal(answer.body.daily, today);
      assert.equal(answer.body.date, today);
      const first = answer.body.games[0];
      const rows = await board(shared.world.base, `daily/${today}`);
      if (first.rank.daily !== null && first.rank.daily !== undefined) {
        const row = rows.find((r) => r.rank === first.rank.daily);
        assert.equal(row.session, answer.body.id);
        assert.match(answer.said, new RegExp(`place ${first.rank.daily} of the day`));
      } else {
        assert.equal(first.points, 0, 'a game with points has a place on the day\'s board');
        assert.ok(!rows.some((r) => r.session === answer.body.id));
      }
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });

  for (const [where, player] of [['server', 'ANNA'], ['site', 'BERT']]) {
    test(`Send from the ${where === 'server' ? "server's own /play/" : 'page on another site'} ` +
      'gives the rank that the board then shows', async () => {
      const context = await shared.browser.newContext();
      try {
        const base = where === 'server' ? `${shared.world.base}/play/` : `${shared.site.base}/`;
        const { seed, key } = shared.straight;
        const page = await openPage(context, `${base}?seed=${seed}&date=${DATE}`);
        assert.equal(await sendButton(page).isVisible(), false, 'nothing to send yet');
        await playOneGame(page, key, player);
        // Beside Share replay, off the picture.
        const send = await sendButton(page).boundingBox();
        const share = await button(page, 'Share replay').boundingBox();
        assert.ok(share.x < send.x && Math.abs(share.y + share.height / 2 -
          (send.y + send.height / 2)) < 2, 'after Share replay, in its row');
        assert.equal(overlaps(send, await page.evaluate(() => window.coilrush.box())), false);

        await openDialog(page);
        assert.equal(await page.inputValue('#world-name'), player, 'the name just typed');
        const answer = await sendAs(page);
        assert.equal(answer.status, 201, JSON.stringify(answer.body));
        const game = answer.body.games[0];
        assert.ok(game.points > 0 && game.rank.all >= 1, JSON.stringify(game));
        const row = (await board(shared.world.base, 'all')).find((r) => r.rank === game.rank.all);
        assert.deepEqual([row.session, row.name, row.points], [answer.body.id, player, game.points]);
        assert.match(answer.said, new RegExp(`^Verified and stored\\.\\nGame 1: ${game.points} ` +
          `points, level ${game.level}, place ${game.rank.all} of all time\\.$`));
        const link = dialog(page).getByRole('link', { name: 'See the world Hall of Fame' });
        assert.equal(await link.getAttribute('href'), `${shared.world.base}/`);
        assert.match(answer.key, /^[0-9a-f]{4}-[0-9a-f]{4}$/);
        assert.equal(row.key, answer.key, 'the board shows the key beside the name');
        assert.equal(answer.body.key, answer.key);

        // The same session again: the same id, said so.
        const again = await sendAs(page);
        assert.equal(again.status, 200);
        assert.equal(again.body.id, answer.body.id);
        assert.match(again.said, /^This session was sent before/);
        // A name the board refuses: said before anything is sent.
        await page.fill('#world-name', 'A NAME OF TWENTY-ONE!');
        await dialog(page).getByRole('button', { name: 'Send', exact: true }).click();
        assert.equal(await page.evaluate(() => window.coilrush.world.said),
          'A name has at most 20 characters.');
        // Esc closes the dialog and never reaches the game (where it would quit).
        const seen = () => page.evaluate(() => [window.coilrush.state, window.coilrush.keyWaits,
          WebKeyboard.pending()]);
        const before = await seen();
        await page.keyboard.press('Escape');
        await dialog(page).waitFor({ state: 'hidden' });
        await page.waitForTimeout(200);
        assert.deepEqual(await seen(), before);
        // Closed, the keys are the game's again.
        await openDialog(page);
        await dialog(page).getByRole('button', { name: 'Close', exact: true }).click();
        await dialog(page).waitFor({ state: 'hidden' });
        // The list waits for Enter, which starts the next game.
        await page.waitForFunction(() => window.coilrush.keyRead);
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.coilrush.gameUnderWay);
        assert.deepEqual(page.problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test('a key downloaded and uploaded into a fresh browser sends as the same player',
    async () => {
      const first = await shared.browser.newContext({ acceptDownloads: true });
      const second = await shared.browser.newContext();
      const dir = makeTempDir();
      try {
        const { seed, key } = shared.straight;
        const page = await openPage(first, `${shared.world.base}/play/?seed=${seed}&date=${DATE}`);
        await playOneGame(page, key, 'KEYED');
        await openDialog(page);
        const sent = await sendAs(page);
        assert.equal(sent.status, 201, JSON.stringify(sent.body));
        const [download] = await Promise.all([
          page.waitForEvent('download'),
          dialog(page).getByRole('button', { name: 'Download key', exact: true }).click(),
        ]);
        const file = path.join(dir, 'key');
        await download.saveAs(file);
        const text = fs.readFileSync(file, 'latin1');
        const lines = /^coilrush-key 1\npublic ([A-Za-z0-9_-]{43})\nsecret ([A-Za-z0-9_-]{43})\n$/
          .exec(text);
        assert.ok(lines, `the key file: ${JSON.stringify(text)}`);
        const publicBytes = Buffer.from(lines[1], 'base64url');
        assert.equal(fingerprint(publicBytes), sent.key);
        // The seed gives the public key, as libsodium would derive it.
        const derived = crypto.createPublicKey(crypto.createPrivateKey({ format: 'jwk',
          key: { kty: 'OKP', crv: 'Ed25519', d: lines[2], x: lines[1] } }));
        assert.equal(derived.export({ format: 'jwk' }).x, lines[1]);
        // The signature the page sent holds over the name and the demo as sent.
        const demo = await page.evaluate(() => WebReplays.sessionText());
        assert.equal(sent.request.key, lines[1]);
        assert.ok(crypto.verify(null, Buffer.from(`coilrush-submission 1\n${sent.request.name}\n` +
          demo), derived, Buffer.from(sent.request.signature, 'base64url')));

        // A fresh browser: its own key does not own the name; keys that cannot be used
        // leave its key as it was.
        const other = await openPage(second, `${shared.world.base}/play/?seed=${seed}&date=${DATE}`);
        await playOneGame(other, key, 'KEYED');
        await openDialog(other);
        assert.equal(await other.evaluate(() => window.coilrush.world.key), null);
        const refused = await sendAs(other, 'KEYED');
        const ownKey = refused.key;
        assert.notEqual(ownKey, sent.key);
        assert.equal(refused.status, 409, JSON.stringify(refused.body));
        assert.equal(refused.said, 'The name "KEYED" belongs to another player\'s key: choose ' +
          'another name (or upload your key, if the name is yours).');
        const forged = `coilrush-key 1\npublic ${lines[1]}\nsecret ${
          Buffer.from(crypto.randomBytes(32)).toString('base64url')}\n`;
        const upload = async (file) => {
          const [chooser] = await Promise.all([
            other.waitForEvent('filechooser'),
            dialog(other).getByRole('button', { name: 'Upload key', exact: true }).click(),
          ]);
          await chooser.setFiles(file);
        };
        for (const [bad, why] of [
          ['hello\n', 'it is no COILRUSH key file'],
          [`coilrush-key 1\npublic ${lines[1]}\n`, 'it does not have the three lines'],
          [`coilrush-key 1\npublic ${lines[1]}A\nsecret ${lines[2]}\n`, 'its public key is not'],
          [`coilrush-key 1\npublic ${lines[1]}\nsecret ${lines[2].slice(1)}\n`,
            'its secret key is not'],
          [forged, 'its secret key does not give its public key'],
        ]) {
          fs.writeFileSync(path.join(dir, 'bad'), bad);
          await upload(path.join(dir, 'bad'));
          await other.waitForFunction(() => /cannot be used/.test(window.coilrush.world.said));
          const said = await other.evaluate(() => window.coilrush.world.said);
          assert.ok(said.includes(why), said);
          assert.equal(await other.evaluate(() => window.coilrush.world.key), ownKey);
          await other.evaluate(() => { window.coilrush.world.said = ''; });
        }
        await upload(file);
        await other.waitForFunction(() => /now sends with the key/.test(window.coilrush.world.said));
        assert.equal(await other.evaluate(() => window.coilrush.world.key), sent.key);
        assert.match(await other.evaluate(() => window.coilrush.world.said),
          new RegExp(`The key it had \\(${ownKey}\\) is kept as the old key`));
        const again = await sendAs(other, 'KEYED');
        assert.equal(again.status, 201, JSON.stringify(again.body));
        assert.equal(again.key, sent.key);
        assert.equal(again.body.key, sent.key);
        const owned = (await board(shared.world.base, 'all')).filter((r) => r.name === 'KEYED');
        assert.deepEqual(owned.map((r) => r.key), [sent.key, sent.key]);
        // The key survives a reload of the page.
        await other.reload();
        await other.waitForFunction(() => window.coilrush && window.coilrush.state === 'running');
        const kept = await other.evaluate(async () => {
          const db = await new Promise((resolve, reject) => {
            const r = indexedDB.open('coilrush-keys');
            r.onsuccess = () => resolve(r.result);
            r.onerror = () => reject(r.error);
          });
          return new Promise((resolve) => {
            const r = db.transaction('keys').objectStore('keys').get('player');
            r.onsuccess = () => resolve(r.result);
          });
        });
        assert.equal(kept, text);
        assert.deepEqual([...page.problems, ...other.problems], []);
      } finally {
        await first.close();
        await second.close();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });

  test('a key moves between the page and the native game, both ways', async () => {
    const dir = makeTempDir();
    const first = await shared.browser.newContext();
    const second = await shared.browser.newContext({ acceptDownloads: true });
    // The native game in a player's folder of its own (--user-dir under XDG_DATA_HOME).
    const native = (home, args) => {
      const run = spawnSync(NATIVE_BINARY, ['--user-dir', ...args], {
        encoding: 'latin1', timeout: 60000,
        env: { ...process.env, XDG_DATA_HOME: path.join(dir, home), HOME: path.join(dir, home) },
      });
      return { status: run.status, output: run.stdout + run.stderr };
    };
    const keyOf = (file) => fingerprint(Buffer.from(
      /^public ([A-Za-z0-9_-]{43})$/m.exec(fs.readFileSync(file, 'latin1'))[1], 'base64url'));
    try {
      const { seed, key } = shared.straight;
      // The native game's key, made by its first send, exported and uploaded into the page.
      fs.writeFileSync(path.join(dir, 'bot1.txt'), botDemo('4', 15, 1), 'latin1');
      let run = native('a', ['--submit', path.join(dir, 'bot1.txt'), '--name', 'NATIVE',
        '--server', `${shared.world.base}/`]);
      assert.equal(run.status, 0, run.output);
      run = native('a', ['--export-key', path.join(dir, 'native-key')]);
      assert.equal(run.status, 0, run.output);
      const nativeKey = keyOf(path.join(dir, 'native-key'));
      const page = await openPage(first, `${shared.world.base}/play/?seed=${seed}&date=${DATE}`);
      await playOneGame(page, key, 'NATIVE');
      await openDialog(page);
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        dialog(page).getByRole('button', { name: 'Upload key', exact: true }).click(),
      ]);
      await chooser.setFiles(path.join(dir, 'native-key'));
      await page.waitForFunction(() => window.coilrush.world.key !== null);
      assert.equal(await page.evaluate(() => window.coilrush.world.key), nativeKey);
      const fromPage = await sendAs(page);
      assert.equal(fromPage.status, 201, JSON.stringify(fromPage.body));
      assert.equal(fromPage.body.key, nativeKey);

      // The page's key, downloaded and imported by the native game, sends under its name.
      const other = await openPage(second, `${shared.world.base}/play/?seed=${seed}&date=${DATE}`);
      await playOneGame(other, key, 'WEBKEY');
      await openDialog(other);
      const mine = await sendAs(other);
      assert.equal(mine.status, 201, JSON.stringify(mine.body));
      const [download] = await Promise.all([
        other.waitForEvent('download'),
        dialog(other).getByRole('button', { name: 'Download key', exact: true }).click(),
      ]);
      await download.saveAs(path.join(dir, 'page-key'));
      assert.equal(keyOf(path.join(dir, 'page-key')), mine.key);
      run = native('b', ['--import-key', path.join(dir, 'page-key')]);
      assert.equal(run.status, 0, run.output);
      fs.writeFileSync(path.join(dir, 'bot2.txt'), botDemo('5', 15, 1), 'latin1');
      run = native('b', ['--submit', path.join(dir, 'bot2.txt'), '--name', 'WEBKEY',
        '--server', `${shared.world.base}/`]);
      assert.equal(run.status, 0, run.output);
      const rows = (await board(shared.world.base, 'all')).filter((r) => r.name === 'WEBKEY');
      assert.ok(rows.length >= 2, JSON.stringify(rows));
      assert.deepEqual([...new Set(rows.map((r) => r.key))], [mine.key]);
      // Without the key the native game cannot take the name.
      run = native('c', ['--submit', path.join(dir, 'bot1.txt'), '--name', 'WEBKEY',
        '--server', `${shared.world.base}/`]);
      assert.equal(run.status, 0, 'the same demo again is the session stored before');
      fs.writeFileSync(path.join(dir, 'bot3.txt'), botDemo('6', 15, 1), 'latin1');
      run = native('c', ['--submit', path.join(dir, 'bot3.txt'), '--name', 'WEBKEY',
        '--server', `${shared.world.base}/`]);
      assert.notEqual(run.status, 0, run.output);
      assert.match(run.output, /belongs to another player's key/);
    } finally {
      await first.close();
      await second.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('what the server refuses is said in plain words', async () => {
    const context = await shared.browser.newContext();
    const data = makeTempDir();
    let strict = null;
    try {
      const { seed, key } = shared.straight;
      const page = await openPage(context, `${shared.world.base}/play/?seed=${seed}&date=${DATE}`);
      await playOneGame(page, key, 'CARL');
      await openDialog(page);
      const real = await page.evaluate(() => WebReplays.sessionText());
      // The session the page sends, as a player's tool might change it.
      const sendText = async (text) => {
        await page.evaluate((t) => { WebReplays.sessionText = () => t; }, text);
        return sendAs(page, 'CARL');
      };
      const raised = real.replace(/^(# result game=1 points=)(\d+)/m,
        (line, start, points) => start + (Number(points) + 100));
      assert.notEqual(raised, real, 'the demo has a result note');
      for (const [what, text, status, said] of [
        ['no demo', 'seed 1\ndate 1990-05-07\nnot a line of a demo\n', 400,
          /^The world Hall of Fame refused this session: demo:3: [^\n]+\.$/],
        ['a raised score', raised, 422, new RegExp('^The world Hall of Fame refused this ' +
          "session: the demo's notes disagree with its replay\\.\\n.*points")],
        ['too large', real + '#'.repeat(1100000) + '\n', 413,
          /^This session is too large for the world Hall of Fame: [^\n]+\.$/],
      ]) {
        const answer = await sendText(text);
        assert.equal(answer.status, status, `${what}: ${JSON.stringify(answer.body)}`);
        assert.match(answer.said, said, what);
        assert.equal(await dialog(page).getByRole('link').isVisible(), false, what);
      }
      // A server that takes one submission a minute from a client, then none.
      strict = await startWorldServer(path.join(data, 'data'), shared.world.base,
        { perMinute: 1, burst: 1 });
      await page.evaluate((address) => { window.coilrush.world.address = address; },
        `${strict.base}/`);
      assert.equal((await sendText(real)).status, 201);
      const limited = await sendText(raised);
      assert.equal(limited.status, 429);
      assert.match(limited.said, /^You have sent many sessions in a short time\. Try again in \d+ seconds?\.$/);
      strict.kill('SIGTERM');
      await new Promise((resolve) => strict.on('exit', resolve));
      const away = await sendText(real);
      assert.equal(away.status, 0);
      assert.equal(away.said, `The world Hall of Fame at ${strict.base}/ cannot be reached: ` +
        'check the connection, or try again later.');
      assert.deepEqual(page.problems, []);
    } finally {
      strict?.kill('SIGTERM');
      await context.close();
      fs.rmSync(data, { recursive: true, force: true });
    }
  });

  test('a browser without Ed25519 says it cannot send, and sends nothing', async () => {
    const context = await shared.browser.newContext();
    try {
      // As a browser without the algorithm answers: NotSupportedError for Ed25519.
      await context.addInitScript(() => {
        const subtle = window.crypto.subtle;
        for (const name of ['generateKey', 'importKey', 'sign', 'verify']) {
          const original = subtle[name].bind(subtle);
          subtle[name] = (...args) => {
            const algorithm = args.find((a) => a && (typeof a === 'string' || a.name));
            const named = typeof algorithm === 'string' ? algorithm : algorithm && algorithm.name;
            if (/^ed25519$/i.test(named || '')) {
              return Promise.reject(new DOMException('Unrecognized name.', 'NotSupportedError'));
            }
            return original(...args);
          };
        }
      });
      const { seed, key } = shared.straight;
      const page = await openPage(context, `${shared.world.base}/play/?seed=${seed}&date=${DATE}`);
      const posted = [];
      page.on('request', (request) => {
        if (request.method() === 'POST') posted.push(request.url());
      });
      await playOneGame(page, key, 'NOKEY');
      await openDialog(page);
      assert.equal(await page.evaluate(() => window.coilrush.world.keys), false);
      assert.equal(await page.evaluate(() => window.coilrush.world.said), NO_KEYS);
      assert.equal(await dialog(page).getByRole('button', { name: 'Send', exact: true })
        .isDisabled(), true);
      await page.locator('#world-name').press('Enter');
      await page.waitForTimeout(300);
      assert.deepEqual(posted, []);
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });

  for (const size of [
    { name: 'desktop', viewport: { width: 1280, height: 800 }, scale: 1, mobile: false,
      player: 'DESK' },
    { name: 'phone', viewport: { width: 390, height: 844 }, scale: 3, mobile: true,
      player: 'PHONE' },
    { name: 'phone-landscape', viewport: { width: 844, height: 390 }, scale: 3, mobile: true,
      player: 'SIDE' },
  ]) {
    test(`the bar and the dialog at ${size.name} size`, async () => {
      const context = await shared.browser.newContext({ viewport: size.viewport,
        deviceScaleFactor: size.scale, isMobile: size.mobile, hasTouch: size.mobile });
      try {
        const { seed, key } = shared.straight;
        const page = await openPage(context,
          `${shared.world.base}/play/?seed=${seed}&date=${DATE}`, size.viewport);
        const view = { x: 0, y: 0, ...size.viewport };
        const picture = await page.evaluate(() => window.coilrush.box());
        const controls = () => page.evaluate(() => [...document.querySelectorAll(
          '#pad button, #keys button')].map((b) => JSON.stringify(b.getBoundingClientRect())));
        const layout = await controls();
        // Before the first game: Daily game.
        const daily = await button(page, 'Daily game').boundingBox();
        assert.ok(daily && inside(daily, view) && !overlaps(daily, picture),
          `Daily game: ${JSON.stringify(daily)}`);
        await page.screenshot({ path: path.join(SHOTS, `world-daily-bar-${size.name}.png`) });
        await playOneGame(page, key, size.player);
        await page.screenshot({ path: path.join(SHOTS, `world-send-bar-${size.name}.png`) });
        assert.equal(await button(page, 'Daily game').isVisible(), false);
        // Nothing moved for the buttons, and none is on a touch control.
        assert.deepEqual(await page.evaluate(() => window.coilrush.box()), picture);
        assert.deepEqual(await controls(), layout);
        for (const name of ['Share replay', 'Send to the world Hall of Fame']) {
          const box = await button(page, name).boundingBox();
          for (const control of layout) {
            assert.equal(overlaps(box, JSON.parse(control)), false, `${name} on a control`);
          }
        }
        for (const name of ['Share replay', 'Send to the world Hall of Fame']) {
          const box = await button(page, name).boundingBox();
          assert.ok(box && inside(box, view), `${name} whole on the screen: ${JSON.stringify(box)}`);
          assert.equal(overlaps(box, picture), false, `${name} is off the picture`);
          const clipped = await button(page, name).evaluate((b) =>
            b.scrollWidth > b.clientWidth + 1 || b.scrollHeight > b.clientHeight + 1);
          assert.equal(clipped, false, `${name} shows its whole label`);
        }
        await openDialog(page);
        await page.screenshot({ path: path.join(SHOTS, `world-send-dialog-${size.name}.png`) });
        const box = await dialog(page).boundingBox();
        assert.ok(inside(box, view), `the dialog on the screen: ${JSON.stringify(box)}`);
        for (const name of ['Send', 'Close', 'Upload key']) {
          const b = await dialog(page).getByRole('button', { name, exact: true }).boundingBox();
          assert.ok(b.height >= 44 && inside(b, box), `${name}: ${JSON.stringify(b)}`);
        }
        if (size.mobile) {
          // The dialog scrolls under a finger; the game's own page does not.
          const prevented = await page.evaluate(() => {
            const move = (target) => {
              const event = new TouchEvent('touchmove', { bubbles: true, cancelable: true });
              target.dispatchEvent(event);
              return event.defaultPrevented;
            };
            return [move(document.querySelector('#world .key')), move(document.getElementById('stage'))];
          });
          assert.deepEqual(prevented, [false, true]);
        }
        const sent = await sendAs(page);
        assert.ok(sent.status === 201 || sent.status === 200, JSON.stringify(sent.body));
        await page.screenshot({ path: path.join(SHOTS, `world-send-sent-${size.name}.png`) });
        assert.ok(inside(await dialog(page).boundingBox(), view));

        // The session's end: Play again joins the two.
        await dialog(page).getByRole('button', { name: 'Close', exact: true }).click();
        await page.waitForFunction(() => window.coilrush.keyRead);
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.coilrush.gameUnderWay);
        await waitForKeyWait(page, (await gameStatus(page)).keyWaits);
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => window.coilrush.state === 'ended');
        await sendButton(page).waitFor({ state: 'visible' });
        await page.screenshot({ path: path.join(SHOTS, `world-send-ended-${size.name}.png`) });
        const boxes = [];
        for (const name of ['Play again', 'Share replay', 'Send to the world Hall of Fame']) {
          const box = await button(page, name).boundingBox();
          assert.ok(box && inside(box, view), `${name} whole on the screen: ${JSON.stringify(box)}`);
          for (const other of boxes) assert.equal(overlaps(box, other), false, `${name} overlaps`);
          boxes.push(box);
          const clipped = await button(page, name).evaluate((b) =>
            b.scrollWidth > b.clientWidth + 1 || b.scrollHeight > b.clientHeight + 1);
          assert.equal(clipped, false, `${name} shows its whole label`);
        }
        const bar = await page.locator('#bar').boundingBox();
        for (const box of boxes) assert.ok(inside(box, bar), 'inside the bar');
        assert.deepEqual(page.problems, []);
      } finally {
        await context.close();
      }
    });
  }
});
