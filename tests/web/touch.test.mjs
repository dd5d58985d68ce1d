// The touch controls on a phone and a tablet: where they are, and that a game is played
// with them alone: taps start it, steer the snake, make a U-turn and pause; a name goes
// into the Hall of Fame through the system keyboard's text field; several fingers work
// at once, a held button is one key, and swipes on the picture steer.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { findStraightSeed, hallOfFameBox, readScoreFile } from './hall_of_fame_support.mjs';
import {
  countIn, frame, gameStatus, openGame, samePicture, serverAndBrowser, waitForKeyWait,
  waitForPlayScreen, waitForSnakeIn, WIDTH,
} from './support.mjs';

const DATE = '1990-05-07';
const PHONE = { width: 390, height: 844 };
const TABLET = { width: 820, height: 1180 };
const rotated = (size) => ({ width: size.height, height: size.width });

const KEY_NAMES = ['Up', 'Down', 'Left', 'Right', 'Enter', 'Pause', 'Help', 'Sound', 'Comments',
  'Faster', 'Slower', 'Quit'];
const U_TURNS_ACROSS = ['U-turn: left, then up', 'U-turn: right, then up',
  'U-turn: left, then down', 'U-turn: right, then down'];
const U_TURNS_UP_DOWN = ['U-turn: up, then left', 'U-turn: up, then right',
  'U-turn: down, then left', 'U-turn: down, then right'];
const SIDE_STEP = 'Vertical side step';
const PAGE_CONTROLS = [SIDE_STEP, 'Keyboard', 'Game pad', 'Tips'];

const SNAKE = (value) => value === 14 || value === 1;
const TITLE_BAR = { x1: 0, y1: 0, x2: WIDTH - 1, y2: 21 };

function button(page, name) {
  return page.getByRole('button', { name, exact: true });
}

// A touch device whose player has put the explanation of the U-turns away already
// (options.newcomer: one who has not).
async function openTouchGame(browser, base, query, viewport, options = {}) {
  const context = await browser.newContext({ viewport, isMobile: true, hasTouch: true });
  if (!options.newcomer) {
    await context.addInitScript(() => localStorage.setItem('coilrush-touch-tips-seen', '1'));
  }
  if (options.init) await context.addInitScript(options.init);
  const page = await openGame(context, base, query, viewport);
  return { context, page };
}

// What the key buttons show: which of Enter and Keyboard stands out.
async function litButtons(page) {
  return page.evaluate(() => {
    const colour = (label) => getComputedStyle(
      document.querySelector(`#keys button[aria-label="${label}"]`)).borderColor;
    const plain = getComputedStyle(document.querySelector('#keys button[aria-label="Help"]'))
      .borderColor;
    return {
      enter: colour('Enter') === 'rgb(85, 255, 85)',
      keyboard: colour('Keyboard') !== plain,
    };
  });
}

function overlap(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

async function pageScroll(page) {
  return page.evaluate(() => ({
    x: window.scrollX, y: window.scrollY,
    wide: document.documentElement.scrollWidth > window.innerWidth,
    tall: document.documentElement.scrollHeight > window.innerHeight,
  }));
}

// Every control: visible by its name, a thumb's size, inside the window, clear of the
// picture and of each other; the picture keeps most of the room it would have alone.
async function checkLayout(page, viewport, what) {
  await page.waitForFunction((size) => window.innerWidth === size.width &&
    window.coilrush.box().width > 0, viewport);
  // The stage is laid out again when it changes size; wait for the picture to follow.
  await page.waitForFunction(() => {
    const stage = document.getElementById('stage').getBoundingClientRect();
    const box = window.coilrush.box();
    return Math.abs(Math.min(stage.width, (stage.height * 4) / 3) - box.width) < 1.5;
  });
  const picture = await page.evaluate(() => window.coilrush.box());
  const alone = Math.min(viewport.width, (viewport.height * 4) / 3);
  assert.ok(picture.width >= 0.7 * alone, `${what}: the picture is ${picture.width} wide`);
  assert.ok(Math.abs(picture.width / picture.height - 4 / 3) < 0.01, `${what}: 4:3`);
  const boxes = [];
  for (const name of [...KEY_NAMES, ...U_TURNS_ACROSS, ...PAGE_CONTROLS]) {
    const control = button(page, name);
    assert.equal(await control.isVisible(), true, `${what}: ${name} is shown`);
    const box = await control.boundingBox();
    assert.ok(box.width >= 44 && box.height >= 44,
      `${what}: ${name} is ${box.width} x ${box.height}`);
    const inside = box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width &&
      box.y + box.height <= viewport.height;
    assert.ok(inside, `${what}: ${name} at ${JSON.stringify(box)} is inside`);
    assert.equal(overlap(box, picture), false, `${what}: ${name} covers the picture`);
    for (const other of boxes) {
      assert.equal(overlap(box, other.box), false, `${what}: ${name} covers ${other.name}`);
    }
    boxes.push({ name, box });
  }
  assert.deepEqual(await pageScroll(page), { x: 0, y: 0, wide: false, tall: false }, what);
}

// Touches through the browser's own input pipeline, one finger or several at once.
async function touchScreen(page) {
  const cdp = await page.context().newCDPSession(page);
  const fingers = new Map();
  const send = (type) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: [...fingers].map(([id, point]) => ({ id, x: point.x, y: point.y })),
  });
  return {
    cdp,
    async down(id, point) {
      fingers.set(id, point);
      await send('touchStart');
    },
    async move(id, point) {
      fingers.set(id, point);
      await send('touchMove');
    },
    async up(id) {
      fingers.delete(id);
      await send('touchEnd');
    },
  };
}

async function centreOf(page, name) {
  const box = await button(page, name).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function clearKeyLog(page) {
  await page.evaluate(() => {
    window.coilrush.keys.length = 0;
  });
}

// The keystrokes the game took since the log was cleared, once there are `count`.
async function keysTaken(page, count) {
  await page.waitForFunction((n) => window.coilrush.keys.length >= n, count, { timeout: 5000 })
    .catch(() => {});
  return page.evaluate(() => window.coilrush.keys.map(([code, scan, accepted]) =>
    [code, scan, Boolean(accepted)]));
}

const pressed = (code, scan = 0) => [code, scan, true];

// The game waits in a blocking key read (not a poll).
async function keyRead(page) {
  return page.evaluate(() => window.coilrush.keyRead);
}

// The snake's pixels in rows y1..y2 of the play area, and the column of its rightmost one.
async function snakeIn(page, rows) {
  return page.evaluate(({ y1, y2 }) => {
    const pixels = window.coilrush.frame();
    let count = 0;
    let right = -1;
    let left = 640;
    for (let y = y1; y <= y2; y++) {
      for (let x = 4; x <= 635; x++) {
        const value = pixels[y * 640 + x];
        if (value !== 14 && value !== 1) continue;
        count++;
        right = Math.max(right, x);
        left = Math.min(left, x);
      }
    }
    return { count, left, right };
  }, rows);
}

describe('touch controls', () => {
  const web = serverAndBrowser();

  test('the controls fit around the picture on a phone and a tablet, upright and on its side',
    async () => {
      for (const device of [{ name: 'phone', size: PHONE }, { name: 'tablet', size: TABLET }]) {
        const { context, page } = await openTouchGame(web.browser, web.server.base, '?seed=3',
          device.size);
        try {
          await waitForKeyWait(page, 0);
          await checkLayout(page, device.size, `${device.name} upright`);
          await page.setViewportSize(rotated(device.size));
          await checkLayout(page, rotated(device.size), `${device.name} on its side`);
          await page.setViewportSize(device.size);
          await checkLayout(page, device.size, `${device.name} upright again`);
          assert.deepEqual(page.problems, []);
        } finally {
          await context.close();
        }
      }
    });

  test('a desktop shows no controls unless asked, and a real keyboard takes them away',
    async () => {
      const desktop = { width: 1000, height: 600 };
      const context = await web.browser.newContext({ viewport: desktop });
      try {
        const page = await openGame(context, web.server.base, '?seed=3', desktop);
        await waitForKeyWait(page, 0);
        assert.equal(await page.locator('#pad').isVisible(), false);
        assert.equal(await button(page, 'Up').isVisible(), false);
        const alone = await page.evaluate(() => window.coilrush.box());
        assert.deepEqual(alone, { x: 132, y: 0, width: 736, height: 552 }, 'above the bar');

        await page.goto(`${web.server.base}/?seed=3&touch=1`);
        await page.waitForFunction(() => window.coilrush.keyWaits > 0);
        await checkLayout(page, desktop, 'desktop with ?touch=1');
        await page.keyboard.press('Enter');
        await page.waitForFunction(
          (box) => window.coilrush.box().width === box.width, alone, { timeout: 5000 });
        assert.equal(await button(page, 'Up').isVisible(), false);
        assert.deepEqual(await page.evaluate(() => window.coilrush.box()), alone);
        // The key itself went to the game as always: it ended the title.
        await waitForPlayScreen(page);
        assert.deepEqual(page.problems, []);
      } finally {
        await context.close();
      }
    });

  test('taps start the game, steer the snake, make a U-turn and pause', async () => {
    const { context, page } = await openTouchGame(web.browser, web.server.base,
      `?seed=1&date=${DATE}`, PHONE);
    try {
      await waitForKeyWait(page, 0);
      await button(page, 'Enter').tap();
      await waitForPlayScreen(page);
      await waitForKeyWait(page, 1);
      // Slowest speed, so the snake is far from the wall while the test looks.
      await clearKeyLog(page);
      for (let i = 0; i < 5; i++) await button(page, 'Slower').tap();
      assert.deepEqual(await keysTaken(page, 5), Array(5).fill(pressed(45)));

      // The snake waits as a head at rows 175 to 177; Right sends it on along them.
      const band = { y1: 175, y2: 177 };
      await button(page, 'Right').tap();
      await waitForSnakeIn(page, { x1: 360, y1: 176, x2: 420, y2: 176 });

      // Going right, "up, then left" is the 180-degree turn onto the row above.
      await button(page, SIDE_STEP).tap();
      assert.equal(await button(page, SIDE_STEP).getAttribute('aria-pressed'), 'true');
      await clearKeyLog(page);
      await button(page, 'U-turn: up, then left').tap();
      assert.deepEqual(await keysTaken(page, 1), [pressed(0, 119)]);
      const turnedAt = (await snakeIn(page, band)).right;
      const above = { y1: band.y1 - 3, y2: band.y2 - 3 };
      await page.waitForFunction(({ rows, column }) => {
        const pixels = window.coilrush.frame();
        for (let y = rows.y1; y <= rows.y2; y++) {
          for (let x = 4; x < column - 30; x++) if (pixels[y * 640 + x] === 14) return true;
        }
        return false;
      }, { rows: above, column: turnedAt }, { timeout: 5000 });
      const turned = await snakeIn(page, above);
      assert.ok(turned.left < turnedAt - 30, 'the snake runs left on the row above');
      assert.ok(turned.right <= turnedAt + 10, 'and turned where it was');

      // Pause: the label comes up in the title bar and the snake stands.
      const running = await frame(page);
      await button(page, 'Pause').tap();
      await page.waitForFunction((before) => {
        const pixels = window.coilrush.frame();
        let count = 0;
        for (let y = 0; y <= 21; y++) {
          for (let x = 0; x < 640; x++) if (pixels[y * 640 + x] === 14) count++;
        }
        return count > before + 200;
      }, countIn(running, TITLE_BAR, (value) => value === 14), { timeout: 5000 });
      const paused = await frame(page);
      await page.waitForTimeout(300);
      assert.ok(samePicture(await frame(page), paused), 'nothing moves while paused');

      // The next tap ends the pause and is the next command: down, from going left.
      await button(page, 'Down').tap();
      await page.waitForFunction((rows) => {
        const pixels = window.coilrush.frame();
        let count = 0;
        for (let y = rows.y2 + 1; y <= rows.y2 + 40; y++) {
          for (let x = 4; x <= 635; x++) if (pixels[y * 640 + x] === 14) count++;
        }
        return count > 0;
      }, above, { timeout: 5000 });
      assert.ok(countIn(await frame(page), { x1: 4, y1: 25, x2: 635, y2: 324 }, SNAKE) > 0);

      // Spreading two fingers on the picture, dragging up from below it (between the
      // picture and the pad), a long press: no zoom, no scrolling, no menu.
      const touch = await touchScreen(page);
      const picture = await page.evaluate(() => window.coilrush.box());
      const y = picture.y + picture.height / 2;
      await touch.down(1, { x: picture.x + 150, y });
      await touch.down(2, { x: picture.x + 240, y });
      for (let i = 1; i <= 10; i++) {
        await touch.move(1, { x: picture.x + 150 - 10 * i, y });
        await touch.move(2, { x: picture.x + 240 + 10 * i, y });
      }
      await touch.up(2);
      await touch.up(1);
      const pad = await button(page, U_TURNS_UP_DOWN[0]).boundingBox();
      const below = { x: pad.x + pad.width / 2, y: (picture.y + picture.height + pad.y) / 2 };
      await touch.down(1, below);
      for (let i = 1; i <= 10; i++) await touch.move(1, { x: below.x, y: below.y - 30 * i });
      await touch.up(1);
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => window.visualViewport.scale), 1);
      assert.deepEqual(await pageScroll(page), { x: 0, y: 0, wide: false, tall: false });
      const menuRefused = await page.evaluate(() => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        document.getElementById('screen').dispatchEvent(event);
        return event.defaultPrevented;
      });
      assert.equal(menuRefused, true);
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });

  test('a Hall of Fame name goes in through the system keyboard, and every button is its key',
    async () => {
      const { seed, key } = findStraightSeed(DATE);
      const { context, page } = await openTouchGame(web.browser, web.server.base,
        `?seed=${seed}&date=${DATE}`, rotated(PHONE));
      try {
        await waitForKeyWait(page, 0);
        assert.equal(await keyRead(page), false, 'the title polls');
        await button(page, 'Enter').tap();
        await waitForPlayScreen(page);
        await waitForKeyWait(page, 1);
        await page.waitForFunction(() => window.coilrush.frame().some(
          (value, i) => (value === 7 || value === 6) && i > 25 * 640), null, { timeout: 10000 });
        // Through the rat into the frame: the game-over box waits for Enter in a key read.
        assert.deepEqual(await litButtons(page), { enter: false, keyboard: false }, 'playing');
        await button(page, key === 'ArrowUp' ? 'Up' : 'Down').tap();
        await page.waitForFunction(() => window.coilrush.keyRead, null, { timeout: 20000 });
        assert.equal(await page.evaluate(() => document.body.classList.contains('key-read')), true);
        // The box wants Enter ("Press enter" shows in the title bar): Enter stands out.
        assert.equal(await page.evaluate(() => window.coilrush.keyReadFor), 'enter');
        assert.deepEqual(await litButtons(page), { enter: true, keyboard: false }, 'the box');
        let waits = (await gameStatus(page)).keyWaits;
        await button(page, 'Enter').tap();
        await waitForKeyWait(page, waits);
        assert.equal(await keyRead(page), true, 'the name is read key by key');
        // The name prompt wants text: Keyboard stands out.
        assert.equal(await page.evaluate(() => window.coilrush.keyReadFor), 'name');
        assert.deepEqual(await litButtons(page), { enter: false, keyboard: true }, 'the name');

        // The button focuses the hidden field: the system keyboard comes up for it.
        const keyboard = button(page, 'Keyboard');
        await keyboard.tap();
        await page.waitForFunction(() => document.activeElement?.id === 'typing');
        assert.equal(await keyboard.getAttribute('aria-pressed'), 'true');
        const field = await page.evaluate(() => {
          const box = document.activeElement.getBoundingClientRect();
          return {
            opacity: getComputedStyle(document.activeElement).opacity, area: box.width * box.height,
          };
        });
        assert.deepEqual(field, { opacity: '0', area: 1 });

        // Typed text, a composing keyboard that corrects itself, a deletion the keyboard
        // makes without a key event, and a real Backspace key: all come as keystrokes.
        await clearKeyLog(page);
        const touch = await touchScreen(page);
        await page.keyboard.insertText('AN');
        const compose = (text) => touch.cdp.send('Input.imeSetComposition',
          { text, selectionStart: text.length, selectionEnd: text.length });
        await compose('N');
        await compose('NX');
        await compose('N');
        await page.keyboard.insertText('NA');
        await page.evaluate(() => document.execCommand('delete'));
        await page.keyboard.insertText('A');
        await page.keyboard.press('Backspace');
        await page.keyboard.insertText('A');
        const typed = [65, 78, 78, 88, 8, 65, 8, 65, 8, 65].map((code) => pressed(code));
        assert.deepEqual(await keysTaken(page, typed.length), typed);
        waits = (await gameStatus(page)).keyWaits;
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.activeElement?.id !== 'typing');
        assert.equal(await keyboard.getAttribute('aria-pressed'), 'false');

        // The list follows, waiting for Enter; the entry is in the score file.
        await waitForKeyWait(page, waits, 10000);
        await page.waitForFunction(() => window.coilrush.keyRead && !window.coilrush.storage.busy);
        assert.equal(await page.evaluate(() => window.coilrush.keyReadFor), 'enter');
        assert.deepEqual(await litButtons(page), { enter: true, keyboard: false }, 'the list');
        assert.match(await readScoreFile(page), /^[1-9][0-9]*\r\n1\r\nANNA *\r\n1990\/5\/7\r\n/);
        const list = await frame(page);
        const box = hallOfFameBox(list);
        assert.ok(box.x2 - box.x1 > 100 && box.y2 - box.y1 > 100, 'the Hall of Fame is shown');

        // "Press enter" reads every key and passes over all but Enter: each button's
        // keystroke shows in the game's key log, and the list stays.
        const presses = [
          ['Up', pressed(0, 72)], ['Down', pressed(0, 80)], ['Left', pressed(0, 75)],
          ['Right', pressed(0, 77)],
          ...U_TURNS_ACROSS.map((name, i) => [name, pressed(0, [71, 73, 79, 81][i])]),
          [SIDE_STEP, null],
          ...U_TURNS_UP_DOWN.map((name, i) => [name, pressed(0, [119, 132, 117, 118][i])]),
          [SIDE_STEP, null],
          ['Help', pressed(0, 59)], ['Pause', pressed(0, 60)], ['Sound', pressed(0, 61)],
          ['Comments', pressed(0, 62)], ['Faster', pressed(43)], ['Slower', pressed(45)],
          // Quit asks first; another button takes the question back; two taps quit.
          ['Quit', null], ['Help', pressed(0, 59)], ['Quit', null], ['Quit', pressed(27)],
        ];
        await clearKeyLog(page);
        const expected = [];
        for (const [name, stroke] of presses) {
          await button(page, name).tap();
          if (stroke) expected.push(stroke);
        }
        assert.deepEqual(await keysTaken(page, expected.length), expected);
        assert.equal(await button(page, U_TURNS_ACROSS[0]).count(), 1, 'the toggle went back');

        // Two fingers: Down held, Faster pressed meanwhile. Each acts as its finger lands,
        // once however long it stays.
        await clearKeyLog(page);
        await touch.down(1, await centreOf(page, 'Down'));
        assert.deepEqual(await keysTaken(page, 1), [pressed(0, 80)]);
        await page.waitForTimeout(600);
        await touch.down(2, await centreOf(page, 'Faster'));
        assert.deepEqual(await keysTaken(page, 2), [pressed(0, 80), pressed(43)]);
        await page.waitForTimeout(300);
        await touch.up(2);
        await touch.up(1);
        await page.waitForTimeout(200);
        assert.equal((await page.evaluate(() => window.coilrush.keys.length)), 2, 'no repeat');

        // Swipes on the picture: right; down and then left without lifting; a tap is nothing.
        const picture = await page.evaluate(() => window.coilrush.box());
        const middle = { x: picture.x + picture.width / 2, y: picture.y + picture.height / 2 };
        const path = async (id, steps) => {
          let at = middle;
          await touch.down(id, at);
          for (const [dx, dy] of steps) {
            for (let i = 1; i <= 6; i++) {
              await touch.move(id, { x: at.x + (dx * i) / 6, y: at.y + (dy * i) / 6 });
            }
            at = { x: at.x + dx, y: at.y + dy };
          }
          await touch.up(id);
        };
        await clearKeyLog(page);
        await path(3, [[80, 0]]);
        await path(4, [[0, 60], [-80, 0]]);
        await path(5, []);
        await path(6, [[6, -4]]);
        assert.deepEqual(await keysTaken(page, 3),
          [pressed(0, 77), pressed(0, 80), pressed(0, 75)]);
        await page.waitForTimeout(200);
        assert.equal((await page.evaluate(() => window.coilrush.keys.length)), 3);
        assert.ok(samePicture(await frame(page), list), 'the list stayed');

        // Enter ends the list; the next game starts and polls again.
        waits = (await gameStatus(page)).keyWaits;
        await button(page, 'Enter').tap();
        await waitForKeyWait(page, waits);
        await page.waitForFunction(() => !window.coilrush.keyRead, null, { timeout: 5000 });
        assert.deepEqual(await pageScroll(page), { x: 0, y: 0, wide: false, tall: false });
        assert.deepEqual(page.problems, []);
      } finally {
        await context.close();
      }
    });

  test('Quit asks for a second tap, and the closing notice offers to play again', async () => {
    const { context, page } = await openTouchGame(web.browser, web.server.base,
      `?seed=1&date=${DATE}`, PHONE);
    try {
      await waitForKeyWait(page, 0);
      await button(page, 'Enter').tap();
      await waitForPlayScreen(page);
      await waitForKeyWait(page, 1);
      await clearKeyLog(page);
      const quit = button(page, 'Quit');
      await quit.tap();
      assert.equal(await quit.locator('.hint').innerText(), 'tap again');
      await page.waitForTimeout(400);
      assert.deepEqual(await keysTaken(page, 0), [], 'one tap quits nothing');
      // Left alone, the question goes after a few seconds; the next tap asks again.
      await page.waitForFunction(() => document.querySelector('#keys [aria-label="Quit"] .hint')
        .textContent === 'Esc', null, { timeout: 5000 });
      await quit.tap();
      await page.waitForTimeout(200);
      assert.deepEqual(await keysTaken(page, 0), []);
      await quit.tap();
      assert.deepEqual(await keysTaken(page, 1), [pressed(27)]);
      await page.waitForFunction(() => window.coilrush.state === 'ended');
      // The closing notice, and a button for a fresh game.
      const again = page.getByRole('button', { name: 'Play again', exact: true });
      assert.equal(await again.isVisible(), true);
      const notice = await page.locator('#notice').boundingBox();
      assert.equal(overlap(notice, await again.boundingBox()), false, 'below the notice');
      // Its lines fit the phone's width: none runs off the edge.
      const fits = await page.$eval('#notice', (n) => n.scrollWidth <= n.clientWidth);
      assert.equal(fits, true, 'the notice fits the width');
      await again.tap();
      await page.waitForFunction(() => window.coilrush && window.coilrush.state === 'running' &&
        window.coilrush.keyWaits > 0, null, { timeout: 20000 });
      assert.equal(await button(page, 'Enter').isVisible(), true, 'the controls are back');
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });

  test('newcomers see what the corners and the middle of the pad do, until they put it away',
    async () => {
      const { context, page } = await openTouchGame(web.browser, web.server.base, '?seed=1',
        rotated(PHONE), { newcomer: true });
      try {
        await waitForKeyWait(page, 0);
        const tips = page.getByRole('region', { name: 'Touch controls' });
        assert.equal(await tips.isVisible(), true);
        const text = await tips.innerText();
        assert.match(text, /U-turns/);
        assert.match(text, /middle/);
        // Over the keys, never over the picture or the pad it explains.
        const box = await tips.boundingBox();
        assert.equal(overlap(box, await page.evaluate(() => window.coilrush.box())), false);
        for (const name of [...U_TURNS_ACROSS, SIDE_STEP, 'Up', 'Down', 'Left', 'Right']) {
          assert.equal(overlap(box, await button(page, name).boundingBox()), false, name);
        }
        const inside = box.x >= 0 && box.y >= 0 && box.x + box.width <= rotated(PHONE).width &&
          box.y + box.height <= rotated(PHONE).height;
        assert.ok(inside, `the explanation at ${JSON.stringify(box)} is in the window`);
        // Its text is readable: no smaller than 12 CSS pixels.
        assert.ok(await page.evaluate(() => parseFloat(getComputedStyle(
          document.querySelector('#tips p')).fontSize)) >= 12);
        await page.getByRole('button', { name: 'Got it', exact: true }).tap();
        assert.equal(await tips.isVisible(), false);
        // Put away for the next visit too; Tips brings it back.
        await page.reload();
        await page.waitForFunction(() => window.coilrush && window.coilrush.keyWaits > 0);
        assert.equal(await tips.isVisible(), false);
        await button(page, 'Tips').tap();
        assert.equal(await tips.isVisible(), true);
        // A desktop without a touch screen shows none of it.
        const desktop = await openGame(context, web.server.base, '?seed=1&touch=0');
        await waitForKeyWait(desktop, 0);
        assert.equal(await desktop.locator('#tips').isVisible(), false);
        assert.deepEqual(page.problems, []);
      } finally {
        await context.close();
      }
    });

  test('on a touch device game pads are listened for only once the player asks', async () => {
    // Counts the page's questions for pads, from before it loads; a stand-in pad answers.
    const init = () => {
      window.padQuestions = { listeners: 0, reads: 0 };
      const add = window.addEventListener;
      window.addEventListener = function (type, ...rest) {
        if (type === 'gamepadconnected' || type === 'gamepaddisconnected') {
          window.padQuestions.listeners++;
        }
        return add.call(this, type, ...rest);
      };
      const pad = { id: 'stand-in', index: 0, mapping: 'standard', connected: true, timestamp: 0,
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
        axes: [0, 0, 0, 0] };
      window.standInPad = pad;
      Object.defineProperty(Navigator.prototype, 'getGamepads', {
        configurable: true,
        value() {
          window.padQuestions.reads++;
          return [{ ...pad, buttons: pad.buttons.map((b) => ({ ...b })), axes: [...pad.axes] }];
        },
      });
    };
    const { context, page } = await openTouchGame(web.browser, web.server.base, '?seed=1', PHONE,
      { init });
    try {
      await waitForKeyWait(page, 0);
      await page.waitForTimeout(1500);
      assert.deepEqual(await page.evaluate(() => window.padQuestions), { listeners: 0, reads: 0 },
        'nothing asked of the pads');
      assert.equal(await page.evaluate(() => window.coilrush.gamepadsListened), false);
      const pads = button(page, 'Game pad');
      assert.equal(await pads.getAttribute('aria-pressed'), 'false');
      await pads.tap();
      assert.equal(await pads.getAttribute('aria-pressed'), 'true');
      const asked = await page.evaluate(() => window.padQuestions);
      assert.ok(asked.listeners >= 1 && asked.reads >= 1, JSON.stringify(asked));
      // The pad the browser already showed plays: A ends the title.
      await page.waitForFunction(() => window.coilrush.gamepads === 1);
      await page.evaluate(() => {
        window.standInPad.buttons[0] = { pressed: true, touched: true, value: 1 };
      });
      await waitForPlayScreen(page);
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });

  test('every key label keeps clear of its button\'s edge, on a phone and a tablet',
    async () => {
      for (const viewport of [PHONE, rotated(PHONE), { width: 360, height: 640 },
        { width: 640, height: 360 }, TABLET, rotated(TABLET)]) {
        const { context, page } = await openTouchGame(web.browser, web.server.base, '?seed=1',
          viewport);
        try {
          await waitForKeyWait(page, 0);
          // The narrowest gap between a line of a label and its button's inner edge.
          const gaps = await page.evaluate(() => [...document.querySelectorAll('#keys button')]
            .flatMap((b) => {
              const outer = b.getBoundingClientRect();
              const style = getComputedStyle(b);
              const left = outer.left + parseFloat(style.borderLeftWidth);
              const right = outer.right - parseFloat(style.borderRightWidth);
              return [...b.querySelectorAll('span')].flatMap((span) => {
                const range = document.createRange();
                range.selectNodeContents(span);
                return [...range.getClientRects()].map((line) => ({
                  label: `${b.getAttribute('aria-label')}: ${span.textContent}`,
                  gap: Math.min(line.left - left, right - line.right),
                }));
              });
            }));
          const tightest = gaps.reduce((a, b) => (b.gap < a.gap ? b : a));
          assert.ok(tightest.gap >= 3,
            `${viewport.width} x ${viewport.height}: ${tightest.label} is ${tightest.gap} px ` +
            'from its edge');
        } finally {
          await context.close();
        }
      }
    });
});
