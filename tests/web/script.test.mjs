// A script run in the page gives exactly the pictures and the closing notice of the native
// headless run of the same script.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  firstDifference, gameStatus, openGame, runNative, samePicture, serverAndBrowser, shotsOf,
} from './support.mjs';

const SEED = 4242;
const DATE = '1990-05-07';

// Through the title, play, the toggles, help, pause, a death, the Hall of Fame and the
// quit key: most of what the page has to show.
const TOUR = `
wait 800
shot title.png
key Enter
wait 400
shot start.png
key Right
wait 500
shot moving.png
key F3
wait 60
key F4
wait 60
shot toggles.png
key +
key +
wait 200
shot faster.png
key F1
wait 300
shot help.png
key Down
wait 300
shot after-help.png
key F2
wait 300
shot pause.png
key Left
wait 2500
shot later.png
key Enter
wait 2000
shot list.png
key Enter
wait 800
shot next-game.png
key Esc
`;

const CASES = [
  { name: 'a tour of the game ending with the quit key', script: TOUR },
  // Nothing left in the script: the run ends as soon as the game waits for a key.
  { name: 'a script that runs out at the title', script: 'wait 300\nshot title.png\n' },
  // close: the window goes away in the middle of a game.
  {
    name: 'a script that closes the window mid-game',
    script: 'key Enter\nwait 200\nkey Down\nwait 250\nshot down.png\nclose\n',
  },
  // The script's own seed and date lines count as in the native run.
  {
    name: 'a script with its own seed and date',
    script: 'seed 99\ndate 2001-02-03\nwait 500\nshot stars.png\nkey Enter\nwait 100\nclose\n',
    ownSettings: true,
  },
];

describe('script runs in the page', () => {
  const web = serverAndBrowser();

  for (const item of CASES) {
    test(item.name, async () => {
      const settings = item.ownSettings ? [] : ['--seed', String(SEED), '--date', DATE];
      const native = runNative(item.script, settings);
      assert.equal(native.status, 0, `native run failed: ${native.stderr}`);

      const url = web.server.put(`script-${CASES.indexOf(item)}.txt`, item.script);
      const query = `?script=${encodeURIComponent(url)}` +
        (item.ownSettings ? '' : `&seed=${SEED}&date=${DATE}`);
      const context = await web.browser.newContext();
      try {
        const page = await openGame(context, web.server.base, query);
        await page.waitForFunction(() => window.coilrush.state !== 'running', null,
          { timeout: 60000 });
        const status = await gameStatus(page);
        assert.equal(status.state, 'ended', status.message);
        assert.equal(status.exitCode, 0);
        assert.deepEqual(page.problems, []);

        const shots = await shotsOf(page);
        assert.deepEqual(shots.map((shot) => shot.name), [...native.shots.keys()]);
        for (const shot of shots) {
          const expected = native.shots.get(shot.name);
          assert.ok(samePicture(shot.pixels, expected),
            `${shot.name}: ${firstDifference(shot.pixels, expected)}`);
        }

        // The native run writes to a pipe, which is never cleared, so it holds every copy
        // of the notice (two after the quit key); the page clears its text screen as a
        // terminal does, so exactly one copy is left.
        const nativeLines = native.stdout.replace(/\n$/, '').split('\n');
        const pageLines = status.notice.replace(/\n$/, '').split('\n');
        assert.ok(pageLines.length >= 15, `notice too short:\n${status.notice}`);
        const copies = nativeLines.length / pageLines.length;
        assert.ok(Number.isInteger(copies) && copies >= 1, status.notice);
        assert.deepEqual(nativeLines, Array(copies).fill(pageLines).flat());
        const shown = await page.locator('#notice').innerText();
        assert.equal(shown.replace(/\n$/, ''), pageLines.join('\n'));
        assert.equal(await page.locator('#screen').isVisible(), false);
      } finally {
        await context.close();
      }
    });
  }
});
