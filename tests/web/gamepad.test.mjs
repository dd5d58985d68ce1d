// Game pads in the page: a stand-in for the browser's Gamepad API (installed by the test
// before the page loads; the page ships none) plays a game: A ends the title, the d-pad
// steers, Start pauses, a shoulder with a diagonal gives its U-turn, and a pad's change
// wakes the page.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  countIn, frame, openGame, serverAndBrowser, waitForKeyWait, waitForPlayScreen, waitForSnakeIn,
  WIDTH,
} from './support.mjs';

// navigator.getGamepads() answered from pads the test sets up through window.testPads:
// plug(slot, mapping), unplug(slot), set(slot, {button: value, ...}, [axes]).
function installGamepadStandIn() {
  const slots = [null, null, null, null];
  let timestamp = 0;
  const makePad = (index, mapping) => ({
    id: `test pad ${index}`, index, mapping, connected: true, timestamp: 0,
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    axes: [0, 0, 0, 0],
  });
  const announce = (type, pad) => {
    const event = new Event(type);
    Object.defineProperty(event, 'gamepad', { value: pad });
    window.dispatchEvent(event);
  };
  Object.defineProperty(Navigator.prototype, 'getGamepads', {
    configurable: true,
    value() {
      // The browser hands out snapshots: a page cannot keep a live object.
      return slots.map((pad) => pad && {
        ...pad, buttons: pad.buttons.map((button) => ({ ...button })), axes: [...pad.axes],
      });
    },
  });
  window.testPads = {
    plug(slot, mapping = 'standard') {
      slots[slot] = makePad(slot, mapping);
      announce('gamepadconnected', slots[slot]);
    },
    unplug(slot) {
      const pad = slots[slot];
      slots[slot] = null;
      announce('gamepaddisconnected', { ...pad, connected: false });
    },
    set(slot, buttons, axes) {
      const pad = slots[slot];
      for (const [index, value] of Object.entries(buttons)) {
        pad.buttons[index] = { pressed: value >= 0.5, touched: value > 0, value };
      }
      if (axes) pad.axes = [...axes];
      pad.timestamp = ++timestamp;
    },
  };
}

// Standard layout.
const A = 0, START = 9, LB = 4, RT = 7, UP = 12, DOWN = 13, LEFT = 14, RIGHT = 15;

const SNAKE = (value) => value === 14;
function isPlayScreen(pixels) {
  return pixels[100 * WIDTH + 1] === 10 && pixels[10 * WIDTH + 320] === 12;
}

async function setPad(page, slot, buttons, axes) {
  await page.evaluate(([s, b, a]) => window.testPads.set(s, b, a), [slot, buttons, axes]);
}
// Press (held for a few frames, as a thumb does) and let go.
async function tap(page, slot, button) {
  await setPad(page, slot, { [button]: 1 });
  await page.waitForTimeout(60);
  await setPad(page, slot, { [button]: 0 });
  await page.waitForTimeout(60);
}
async function keysTaken(page) {
  return page.evaluate(() => window.coilrush.keys.map(([code, scan]) => [code, scan]));
}
async function waitForKey(page, code, scan) {
  await page.waitForFunction(([c, s]) => window.coilrush.keys.some(([code, scan]) => code === c && scan === s),
    [code, scan], { timeout: 5000 });
}

describe('game pads', () => {
  const web = serverAndBrowser();

  test('a pad plays: A ends the title, the d-pad steers, Start pauses, a U-turn gesture',
    async () => {
      const context = await web.browser.newContext();
      await context.addInitScript(installGamepadStandIn);
      try {
        const page = await openGame(context, web.server.base, '?seed=1&date=1990-05-07');
        const waits = await waitForKeyWait(page, 0);
        assert.equal(isPlayScreen(await frame(page)), false, 'the title shows first');
        // A change of a pad wakes the page (its rest while the game only polls for a key).
        await page.evaluate(() => {
          window.wakes = 0;
          const wake = CoilrushPage.wake;
          CoilrushPage.wake = function () {
            window.wakes++;
            if (wake) return wake.apply(this, arguments);
          };
        });
        await page.evaluate(() => window.testPads.plug(0));
        await page.waitForFunction(() => window.coilrush.gamepads === 1);
        const wakesBefore = await page.evaluate(() => window.wakes);

        await tap(page, 0, A);
        assert.ok(await page.evaluate(() => window.wakes) > wakesBefore, 'the press woke the page');
        await waitForKey(page, 13, 0);
        await waitForPlayScreen(page);
        await waitForKeyWait(page, waits);  // in play, waiting for the first command
        const start = await frame(page);
        const rightOfHead = { x1: 360, y1: 165, x2: 400, y2: 185 };
        assert.equal(countIn(start, rightOfHead, SNAKE), 0, 'the snake has not moved yet');

        // Right is held for a while: one keystroke, and the snake goes right.
        const before = (await keysTaken(page)).length;
        await setPad(page, 0, { [RIGHT]: 1 });
        await waitForSnakeIn(page, rightOfHead);
        await page.waitForTimeout(200);
        await setPad(page, 0, { [RIGHT]: 0 });
        await tap(page, 0, DOWN);
        await waitForSnakeIn(page, { x1: 330, y1: 200, x2: 630, y2: 260 });
        assert.deepEqual((await keysTaken(page)).slice(before), [[0, 77], [0, 80]],
          'a held direction gives one keystroke');

        // Start pauses: the label shows in the title bar and the snake stands still.
        const playing = await frame(page);
        await tap(page, 0, START);
        await waitForKey(page, 0, 60);
        await page.waitForTimeout(100);
        const paused = await frame(page);
        const label = { x1: 540, y1: 0, x2: 610, y2: 20 };
        let changed = 0;
        for (let y = label.y1; y <= label.y2; y++) {
          for (let x = label.x1; x <= label.x2; x++) {
            if (paused[y * WIDTH + x] !== playing[y * WIDTH + x]) changed++;
          }
        }
        assert.ok(changed > 20, `the pause label shows (${changed} pixels changed)`);
        await page.waitForTimeout(400);
        assert.deepEqual(await frame(page), paused, 'nothing moves while paused');

        // The pause ends with a key; then the left shoulder held with up-left is Home (side
        // step left, then up), the d-pad's contacts felt one after the other.
        await tap(page, 0, A);
        const gesture = (await keysTaken(page)).length;
        await setPad(page, 0, { [LB]: 1 });
        await page.waitForTimeout(40);
        await setPad(page, 0, { [UP]: 1 });
        await page.waitForTimeout(40);
        await setPad(page, 0, { [LEFT]: 1 });
        await waitForKey(page, 0, 71);
        await page.waitForTimeout(40);
        await setPad(page, 0, { [UP]: 0 });
        await page.waitForTimeout(40);
        await setPad(page, 0, { [LEFT]: 0, [LB]: 0 });
        // And the right trigger is Faster.
        await setPad(page, 0, { [RT]: 1 });
        await waitForKey(page, 43, 0);
        await setPad(page, 0, { [RT]: 0 });
        await page.waitForTimeout(100);
        assert.deepEqual((await keysTaken(page)).slice(gesture), [[0, 71], [43, 0]]);
        assert.deepEqual(page.problems, []);
      } finally {
        await context.close();
      }
    });

  test('pads come and go; a pad outside the standard layout is left alone', async () => {
    const context = await web.browser.newContext();
    await context.addInitScript(installGamepadStandIn);
    try {
      const page = await openGame(context, web.server.base, '?seed=2');
      await waitForKeyWait(page, 0);
      await page.evaluate(() => {
        window.testPads.plug(0, '');  // buttons whatever its maker chose
        window.testPads.plug(1);
      });
      await page.waitForFunction(() => window.coilrush.gamepads === 1);
      // The title is left with F1 (Back): help is shown, and stays until the next key.
      await tap(page, 0, A);
      await tap(page, 1, 8);
      await waitForKey(page, 0, 59);
      assert.deepEqual(await keysTaken(page), [[0, 59]], 'the unknown pad gave nothing');

      // Unplugged while Up is held, and plugged in again: the new pad starts let go, so
      // the same Up is a new press.
      await setPad(page, 1, { [UP]: 1 });
      await waitForKey(page, 0, 72);
      await page.evaluate(() => window.testPads.unplug(1));
      await page.waitForFunction(() => window.coilrush.gamepads === 0);
      await page.waitForTimeout(100);
      await page.evaluate(() => window.testPads.plug(1));
      await setPad(page, 1, { [UP]: 1 });
      await page.waitForFunction(() => window.coilrush.keys.length === 3, null, { timeout: 5000 });
      assert.deepEqual(await keysTaken(page), [[0, 59], [0, 72], [0, 72]]);
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });
});
