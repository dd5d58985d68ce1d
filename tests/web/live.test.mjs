// Real keys in real time: the game in the page answers the keyboard, keeps the desktop's
// pace, sounds through WebAudio from the first key on, and keeps the keys it uses away
// from the browser.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  countIn, firstDifference, frame, gameStatus, openGame, runNative, samePicture, serverAndBrowser,
  shotsOf, waitForKeyWait, waitForPlayScreen, waitForSnakeIn, WIDTH, zigzagDemo,
} from './support.mjs';

const SOUND_ICON = { x1: 3, y1: 1, x2: 45, y2: 19 };  // in the title bar, left of the comments icon
const COMMENTS_ICON = { x1: 48, y1: 1, x2: 68, y2: 19 };
const NOT_BAR = (value) => value !== 12;
const SNAKE = (value) => value === 14 || value === 1;

// The play screen: the green frame on the left and the red title bar.
function isPlayScreen(pixels) {
  return pixels[100 * WIDTH + 1] === 10 && pixels[10 * WIDTH + 320] === 12;
}

describe('real keys in real time', () => {
  const web = serverAndBrowser();

  test('the title gives way, F3 takes the sound icon away, the snake follows the arrows',
    async () => {
      const context = await web.browser.newContext();
      try {
        const page = await openGame(context, web.server.base, '?seed=1&date=1990-05-07');
        await waitForKeyWait(page, 0);
        const title = await frame(page);
        assert.equal(isPlayScreen(title), false, 'the title screen shows first');
        assert.equal((await gameStatus(page)).audio, 'off', 'no sound before the first key');

        await page.keyboard.press('Enter');
        await waitForPlayScreen(page);
        await waitForKeyWait(page, 1);  // in play, waiting for the first command
        const start = await frame(page);
        assert.ok(countIn(start, SOUND_ICON, NOT_BAR) > 20, 'the sound icon is shown');
        const comments = countIn(start, COMMENTS_ICON, NOT_BAR);
        assert.ok(comments > 10, 'the comments icon is shown');
        // The key that ended the title does not steer: the snake waits where it was laid out.
        await page.waitForTimeout(300);
        const idle = await frame(page);
        const rightOfHead = { x1: 340, y1: 165, x2: 620, y2: 185 };
        assert.equal(countIn(idle, rightOfHead, SNAKE), 0, 'the snake has not moved yet');

        // While the snake waits: F3 takes the sound icon away.
        await page.keyboard.press('F3');
        await page.waitForFunction((rect) => {
          const pixels = window.coilrush.frame();
          for (let y = rect.y1; y <= rect.y2; y++) {
            for (let x = rect.x1; x <= rect.x2; x++) if (pixels[y * 640 + x] !== 12) return false;
          }
          return true;
        }, SOUND_ICON, { timeout: 3000 });
        const quiet = await frame(page);
        assert.equal(countIn(quiet, COMMENTS_ICON, NOT_BAR), comments, 'comments icon stays');
        assert.equal(countIn(quiet, rightOfHead, SNAKE), 0, 'a toggle does not move the snake');

        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(() => {
          const pixels = window.coilrush.frame();
          let count = 0;
          for (let y = 165; y <= 185; y++) {
            for (let x = 360; x <= 400; x++) if (pixels[y * 640 + x] === 14) count++;
          }
          return count > 0;
        }, null, { timeout: 3000 });

        await page.keyboard.press('ArrowDown');
        await waitForSnakeIn(page, { x1: 330, y1: 200, x2: 630, y2: 260 }, 3000);

        const status = await gameStatus(page);
        assert.equal(status.state, 'running');
        assert.equal(status.audio, 'running', 'the first key started the sound');
        assert.deepEqual(page.problems, []);
      } finally {
        await context.close();
      }
    });

  test('a demo plays back in real time exactly as recorded, the player only watching',
    async () => {
      const demo = 'seed 77\ndate 1990-05-07\nwait 400\nkey Enter\nwait 300\nkey Right\n' +
        'wait 250\nshot right.png\nkey Down\nwait 200\nshot down.png\nkey F2\nwait 100\n' +
        'shot paused.png\n';
      const native = runNative(demo);
      assert.equal(native.status, 0, native.stderr);
      const context = await web.browser.newContext();
      try {
        const url = web.server.put('demo.txt', demo);
        const page = await openGame(context, web.server.base, `?demo=${url}`);
        const started = Date.now();
        await page.keyboard.press('F3');  // ignored: the demo has the keyboard
        await page.waitForFunction(() => window.coilrush.state === 'ended', null,
          { timeout: 10000 });
        assert.ok(Date.now() - started >= 1000, 'the demo took its recorded time');
        const shots = await shotsOf(page);
        assert.deepEqual(shots.map((shot) => shot.name), [...native.shots.keys()]);
        for (const shot of shots) {
          const expected = native.shots.get(shot.name);
          assert.ok(samePicture(shot.pixels, expected),
            `${shot.name}: ${firstDifference(shot.pixels, expected)}`);
        }
        const status = await gameStatus(page);
        assert.equal(status.exitCode, 0);
        assert.deepEqual(await page.evaluate(() => window.coilrush.keys), [], 'no key was taken');
        assert.equal(native.stdout.endsWith(status.notice + '\n'), true, 'the closing notice');
      } finally {
        await context.close();
      }
    });

  test('the game clock keeps to real time while the snake moves, in display frames or, ' +
    'hidden, on timers', async () => {
    const context = await web.browser.newContext();
    try {
      // A demo whose snake moves for 27 s, played in real time.
      const demo = web.server.put('zigzag.txt', zigzagDemo());
      const page = await openGame(context, web.server.base, `?demo=${demo}`);
      await page.waitForFunction(() => window.coilrush.clock > 2500, null, { timeout: 20000 });
      const waits = await page.evaluate(() => window.coilrush.keyWaits);
      const sample = () => page.evaluate(() => ({
        clock: window.coilrush.clock, real: performance.now(),
      }));
      // The page as the browser shows it; hidden (no display frames: its steps come on
      // timers alone); and shown again but given no frames (as a tool may keep a tab in
      // the background): the steps then come late, but they come.
      const phases = [
        { name: 'shown', hidden: false, frames: true, least: 0.9 },
        { name: 'hidden', hidden: true, frames: false, least: 0.9 },
        { name: 'shown without frames', hidden: false, frames: false, least: 0.01 },
      ];
      for (const phase of phases) {
        await page.evaluate(({ hidden, frames }) => {
          window.shownFrames = window.shownFrames || window.requestAnimationFrame;
          window.requestAnimationFrame = frames ? window.shownFrames : () => 0;
          Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
          document.dispatchEvent(new Event('visibilitychange'));
        }, phase);
        await page.waitForTimeout(100);
        const first = await sample();
        await page.waitForTimeout(900);
        const second = await sample();
        const rate = (second.clock - first.clock) / (second.real - first.real);
        // Waits shorter than a step's grain are merged, never dropped: the clock neither
        // lags nor runs ahead by more than a few of them.
        assert.ok(rate > phase.least && rate < 1.05,
          `${phase.name}: game clock ran at ${rate.toFixed(3)} of real time`);
      }
      assert.equal(await page.evaluate(() => window.coilrush.keyWaits), waits, 'still moving');
    } finally {
      await context.close();
    }
  });

  test('over a still picture the page rests: no frames, no timers, the clock stopped, ' +
    'until a key comes', async () => {
    const context = await web.browser.newContext();
    try {
      // Counts what the page asks the browser to call back, from before it loads.
      await context.addInitScript(() => {
        const calls = { timeouts: 0, intervals: 0, frames: 0 };
        window.callbacks = calls;
        const timeout = window.setTimeout;
        const interval = window.setInterval;
        const frame = window.requestAnimationFrame;
        window.setTimeout = (...args) => (calls.timeouts++, timeout(...args));
        window.setInterval = (...args) => (calls.intervals++, interval(...args));
        window.requestAnimationFrame = (...args) => (calls.frames++, frame(...args));
      });
      const page = await openGame(context, web.server.base, '?seed=4');
      await page.waitForFunction(() => window.coilrush.resting, null, { timeout: 10000 });
      const read = () => page.evaluate(() => ({
        ...window.callbacks, clock: window.coilrush.clock, resting: window.coilrush.resting,
      }));
      const before = await read();
      await page.waitForTimeout(1500);
      const after = await read();
      assert.equal(after.resting, true);
      assert.equal(after.intervals - before.intervals, 0, 'no intervals');
      // The one long safety timeout: the game polls once, in a display frame as every step
      // runs, and rests again. No frame comes otherwise.
      const timeouts = after.timeouts - before.timeouts;
      assert.ok(timeouts <= 2, `${timeouts} timeouts`);
      const frames = after.frames - before.frames;
      assert.ok(frames <= timeouts, `${frames} animation frames for ${timeouts} timeouts`);
      const moved = after.clock - before.clock;
      assert.ok(moved <= 2, `the clock moved ${moved} ms`);

      // A key ends the rest, and the game goes on from the clock where it stopped.
      await page.keyboard.press('Enter');
      await waitForPlayScreen(page);
      const taken = await page.evaluate(() => window.coilrush.keys);
      assert.deepEqual(taken.map(([code]) => code), [13]);
      assert.ok((await gameStatus(page)).clock - after.clock < 1000, 'the rest took no clock time');
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });

  test('tones are scheduled on the audio clock with the spacing of their clock stamps',
    async () => {
      const context = await web.browser.newContext();
      try {
        const page = await openGame(context, web.server.base, '?seed=3');
        await waitForKeyWait(page, 0);
        await page.keyboard.press('Enter');
        await waitForPlayScreen(page);
        await waitForKeyWait(page, 1);  // in play, waiting for the first command
        // Straight up into the frame: the death effect plays with sound on.
        await page.keyboard.press('ArrowUp');
        await page.waitForFunction(() => {
          const { tones, clock } = window.coilrush;
          return tones.length > 0 && tones.at(-1).hz === 0 && clock - tones.at(-1).clock > 300;
        }, null, { timeout: 15000 });
        const tones = await page.evaluate(() => window.coilrush.tones);
        assert.ok(tones.length >= 4, `only ${tones.length} speaker changes`);
        assert.ok(tones.some((tone) => tone.hz > 0) && tones.at(-1).hz === 0,
          'tones end in silence');
        for (let i = 1; i < tones.length; i++) {
          assert.notEqual(tones[i].at, null, 'every change reached the audio clock');
          const stamped = tones[i].clock - tones[i - 1].clock;
          const scheduled = (tones[i].at - tones[i - 1].at) * 1000;
          assert.ok(Math.abs(scheduled - stamped) < 1.5,
            `change ${i}: ${stamped} ms apart on the clock, ${scheduled.toFixed(2)} ms in audio`);
        }
      } finally {
        await context.close();
      }
    });

  test('keys reach the game as the PC keyboard gave them', async () => {
    // [Playwright key, character code, scan code]: what the desktop window gives as well.
    const table = [
      ['ArrowUp', 0, 72], ['ArrowDown', 0, 80], ['ArrowLeft', 0, 75], ['ArrowRight', 0, 77],
      ['Home', 0, 71], ['End', 0, 79], ['PageUp', 0, 73], ['PageDown', 0, 81],
      ['Control+Home', 0, 119], ['Control+End', 0, 117], ['Control+PageUp', 0, 132],
      ['Control+PageDown', 0, 118], ['F1', 0, 59], ['F4', 0, 62], ['Shift+F1', 0, 84],
      ['Control+F2', 0, 95], ['Alt+F1', 0, 104], ['F5', 0, 63], ['F12', 0, 134],
      ['KeyA', 97, 0], ['Shift+KeyA', 65, 0], ['Shift+Digit1', 33, 0], ['+', 43, 0],
      ['-', 45, 0], ['Space', 32, 0], ['Backspace', 8, 0], ['Enter', 13, 0], ['Tab', 9, 0],
      ['Alt+KeyX', 0, 45], ['Control+KeyA', 1, 0], ['Shift+Home', 0, 71],
      // The keypad as the browser reports it here (NumLock off; Shift gives the digit).
      ['Numpad8', 0, 72], ['Shift+Numpad8', 56, 0], ['NumpadAdd', 43, 0], ['NumpadEnter', 13, 0],
      ['F10', 0, 68],
    ];
    const context = await web.browser.newContext();
    try {
      const page = await openGame(context, web.server.base, '?seed=6');
      await waitForKeyWait(page, 0);
      // Lone modifiers, keys the PC did not have and the window's own keys give nothing.
      const nothing = ['Shift', 'Control', 'Alt', 'Meta', 'ContextMenu', 'Control+KeyC'];
      // F10 last: it may quit, depending on what the keys before it did to the game.
      for (const key of [...table.slice(0, -1).map(([name]) => name), ...nothing, 'F10']) {
        await page.keyboard.press(key);
        await page.waitForTimeout(5);
      }
      await page.waitForFunction((count) => window.coilrush.keys.length >= count, table.length,
        { timeout: 10000 });
      await page.waitForTimeout(100);
      const taken = await page.evaluate(() => window.coilrush.keys.map(([code, scan]) => [code, scan]));
      assert.deepEqual(taken, table.map(([, code, scan]) => [code, scan]));
    } finally {
      await context.close();
    }
  });

  test('the keys the game uses do not reach the browser; its own keys do', async () => {
    const context = await web.browser.newContext();
    try {
      // A demo that keeps the game on its title: the page's keyboard handling is the same
      // in every mode, and none of these keys can end the game.
      const url = web.server.put('long-title.txt', 'wait 600000\n');
      const page = await openGame(context, web.server.base, `?demo=${url}`);
      await page.evaluate(() => {
        window.seenKeys = [];
        window.addEventListener('keydown', (event) => {
          window.seenKeys.push([event.key, event.ctrlKey, event.defaultPrevented]);
        });
      });
      const gameKeys = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End',
        'PageUp', 'PageDown', 'F1', 'F2', 'F3', 'F4', 'F10', 'Backspace', 'Escape', 'Enter',
        'a', '+', ' '];
      for (const key of gameKeys) await page.keyboard.press(key);
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('Control+PageDown');
      const browserKeys = ['F12', 'Tab', 'Control+KeyC'];
      for (const key of browserKeys) await page.keyboard.press(key);
      const seen = (await page.evaluate(() => window.seenKeys)).filter(([key]) => key !== 'Control');
      const prevented = seen.filter(([, , was]) => was).map(([key, ctrl]) => (ctrl ? 'Ctrl+' : '') + key);
      const passed = seen.filter(([, , was]) => !was).map(([key, ctrl]) => (ctrl ? 'Ctrl+' : '') + key);
      assert.deepEqual(prevented, [...gameKeys, 'Ctrl+Home', 'Ctrl+PageDown']);
      assert.deepEqual(passed, ['F12', 'Tab', 'Ctrl+c']);
    } finally {
      await context.close();
    }
  });
});
