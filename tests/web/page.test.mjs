// The page itself: bad parameters and bad scripts give a clear message instead of a blank
// canvas, and the picture fills the window as a 4:3 screen, letterboxed.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { gameStatus, openGame, serverAndBrowser } from './support.mjs';

describe('the page', () => {
  const web = serverAndBrowser();

  const refusals = [
    {
      name: 'a malformed script names its line',
      query: () => `?script=${web.server.put('bad.txt', 'wait 10\nkey Up\njump 5\n')}`,
      message: /script:3: /,
    },
    {
      name: 'a malformed demo names its line',
      query: () => `?demo=${web.server.put('bad-demo.txt', 'seed 12\nwait soon\n')}`,
      message: /demo cannot be run[\s\S]*demo:2: wait needs a whole number/,
    },
    {
      name: 'a script that is not there',
      query: () => '?script=/t/missing.txt',
      message: /Cannot load the script "\/t\/missing.txt": 404/,
    },
    {
      name: 'a script from another site is not fetched',
      query: () => '?script=http://example.invalid/tour.txt',
      message: /only a file of this site can be run/,
    },
    { name: 'a seed that is not a number', query: () => '?seed=12ab', message: /seed=12ab/ },
    {
      name: 'a seed out of range says so, with the range',
      query: () => '?seed=99999999999',
      message: /seed=99999999999: the seed is out of range \(0 to 4294967295\)/,
    },
    { name: 'a date that does not exist', query: () => '?date=1990-02-30', message: /date=1990-02-30/ },
    // The daily game's seed and date are the day's.
    { name: 'the daily game with a seed', query: () => '?daily&seed=5',
      message: /daily cannot be used with seed/ },
    { name: 'the daily game with a date', query: () => '?date=1990-05-07&daily',
      message: /daily cannot be used with date/ },
    { name: 'the daily game as a script',
      query: () => `?daily&script=${web.server.put('daily.txt', 'wait 10\n')}`,
      message: /daily cannot be used with script/ },
  ];
  for (const refusal of refusals) {
    test(refusal.name, async () => {
      const context = await web.browser.newContext();
      try {
        const page = await openGame(context, web.server.base, refusal.query());
        const status = await gameStatus(page);
        assert.equal(status.state, 'failed');
        assert.match(status.message, refusal.message);
        assert.equal(status.keyWaits, 0, 'nothing ran');
        assert.equal(await page.locator('#message').isVisible(), true);
        assert.match(await page.locator('#message').innerText(), refusal.message);
        assert.equal(await page.locator('#screen').isVisible(), false);
      } finally {
        await context.close();
      }
    });
  }

  test('the picture is a 4:3 screen in the middle of the window, sharp and letterboxed',
    async () => {
      const context = await web.browser.newContext();
      try {
        // Into play: the snake waits for its first command, the play screen stays up.
        const page =
          await openGame(context, web.server.base, '?seed=5', { width: 1000, height: 600 });
        await page.waitForFunction(() => window.coilrush.keyWaits > 0);
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.coilrush.frame()[100 * 640 + 1] === 10);
        // The bar below the picture keeps its 48 pixels all along.
        const layouts = [
          { viewport: { width: 1000, height: 600 }, box: { x: 132, y: 0, width: 736, height: 552 } },
          { viewport: { width: 800, height: 900 }, box: { x: 0, y: 126, width: 800, height: 600 } },
          { viewport: { width: 640, height: 480 }, box: { x: 32, y: 0, width: 576, height: 432 } },
        ];
        for (const { viewport, box } of layouts) {
          await page.setViewportSize(viewport);
          // Two of the layouts share a width: wait for the whole box to move, not the width
          // alone; the assertion below then tells where it stayed if it never does.
          await page.waitForFunction((b) => {
            const shown = window.coilrush.box();
            return shown.x === b.x && shown.y === b.y && shown.width === b.width &&
              shown.height === b.height;
          }, box, { timeout: 5000 }).catch(() => {});
          assert.deepEqual(await page.evaluate(() => window.coilrush.box()), box);
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
          const picture = await page.screenshot();
          const pixel = await pixelsOf(page, picture, [
            // Outside the box: black bars.
            [Math.max(0, box.x - 20), box.y + box.height / 2],
            [box.x + box.width / 2, Math.max(0, box.y - 20)],
            // The red title bar (screen row 10) and the green frame (column 1 to 2).
            [box.x + box.width / 2, box.y + (10.5 * box.height) / 350],
            [box.x + (1.5 * box.width) / 640, box.y + box.height / 2],
          ]);
          const near = (actual, expected) => actual.every((c, i) => Math.abs(c - expected[i]) < 48);
          if (box.x > 0) assert.deepEqual(pixel[0], [0, 0, 0]);
          if (box.y > 0) assert.deepEqual(pixel[1], [0, 0, 0]);
          assert.ok(near(pixel[2], [255, 85, 85]), `title bar shows ${pixel[2]}`);
          assert.ok(near(pixel[3], [85, 255, 85]), `frame shows ${pixel[3]}`);
        }
        assert.deepEqual(page.problems, []);
      } finally {
        await context.close();
      }
    });
});

// Colours of page points in a PNG screenshot, decoded by the browser itself.
async function pixelsOf(page, png, points) {
  return page.evaluate(async ({ data, points: list }) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return list.map(([x, y]) => Array.from(
      context.getImageData(Math.floor(x), Math.floor(y), 1, 1).data.subarray(0, 3)));
  }, { data: png.toString('base64'), points });
}
