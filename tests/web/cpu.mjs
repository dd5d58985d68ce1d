// What the page costs the machine, printed, never asserted: the CPU time of all the
// browser's processes (user + system, read from /proc for the whole process tree) over a
// stretch of real time, as a share of one core, for
//   - a blank tab (what the browser costs anyway),
//   - the title screen waiting for a key, on a desktop (where the page listens for game
//     pads from the start) and on a touch device (where it listens only once asked),
//   - a game at speed 5, the snake moving all the time (a demo played in real time, so
//     every run plays the same game; sound off, as it is before the first key),
//   - for scale, a page that only changes a few pixels of a canvas on every display
//     frame: what any moving picture costs in this browser, whatever draws it.
// Each figure is taken after the page has settled, and says how the browser's processes
// shared it (the page's renderer, the compositor in the GPU process, the browser itself).
// Linux only.
//   node tests/web/cpu.mjs [RUNS] [SECONDS]    (tools/web-cpu builds first)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

import { launchBrowser, startServer } from './support.mjs';

const runs = Number(process.argv[2] || 3);
const seconds = Number(process.argv[3] || 20);
const SETTLE_MS = 3000;
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// A game that lasts: after Enter and a first Right, the snake zigzags down the field in
// U-turns (one cell down and back), 80 cells a row, with the sound switched off. It lives
// past 27 s of game time; the measurement ends before that.
function zigzagDemo() {
  const events = [[500, 'Enter'], [1200, 'F3'], [1500, 'Right']];
  for (let at = 2100, i = 0; at < 27000; at += 1200, i++) {
    events.push([at, i % 2 === 0 ? 'Ctrl-End' : 'Ctrl-PgDn']);
  }
  const lines = ['seed 1', 'date 1990-05-07'];
  let now = 0;
  for (const [at, key] of events) {
    lines.push(`wait ${at - now}`, `key ${key}`);
    now = at;
  }
  return lines.join('\n') + '\n';
}

// CPU ticks used so far by each process below `root` (this node process: the browser and
// all its helpers are its descendants).
function treeTicks(root) {
  const children = new Map();
  const ticks = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = new Map();
  const todo = [...(children.get(root) || [])];
  while (todo.length > 0) {
    const pid = todo.pop();
    found.set(pid, ticks.get(pid));
    todo.push(...(children.get(pid) || []));
  }
  return found;
}

// The share of one core the browser used over `seconds` from now, in per cent.
async function measure() {
  const before = treeTicks(process.pid);
  const start = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = treeTicks(process.pid);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  const share = (ticks) => (100 * ticks) / TICKS_PER_SECOND / elapsed;
  const parts = new Map();
  let used = 0;
  for (const [pid, value] of after) {
    const ticks = value - (before.get(pid) || 0);
    used += ticks;
    const kind = processKind(pid);
    parts.set(kind, (parts.get(kind) || 0) + ticks);
  }
  const detail = [...parts].filter(([, ticks]) => ticks > 0)
    .map(([kind, ticks]) => `${kind} ${share(ticks).toFixed(1)}`).join(', ');
  return { share: share(used), detail };
}

function processKind(pid) {
  try {
    const type = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
    return type ? type[1] : 'browser';
  } catch {
    return 'ended';
  }
}

async function blankTab(browser) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage({ viewport: { width: 960, height: 720 } });
    await page.goto('about:blank');
    await page.waitForTimeout(SETTLE_MS);
    return await measure();
  } finally {
    await context.close();
  }
}

async function titleWait(browser, server, touch = false) {
  const viewport = touch ? { width: 844, height: 390 } : { width: 960, height: 720 };
  const context = await browser.newContext(touch ? { viewport, hasTouch: true, isMobile: true }
    : { viewport });
  try {
    const page = await context.newPage({ viewport });
    await page.goto(`${server.base}/?seed=1`);
    await page.waitForFunction(() => window.coilrush && window.coilrush.keyWaits > 0, null,
      { timeout: 30000, polling: 100 });
    await page.waitForTimeout(SETTLE_MS);
    const waits = await page.evaluate(() => window.coilrush.keyWaits);
    const figure = await measure();
    const state = await page.evaluate(() => [window.coilrush.state, window.coilrush.keyWaits]);
    if (state[0] !== 'running' || state[1] !== waits) throw new Error('the title did not wait');
    return figure;
  } finally {
    await context.close();
  }
}

async function playing(browser, server) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage({ viewport: { width: 960, height: 720 } });
    await page.goto(`${server.base}/?demo=${server.put('zigzag.txt', zigzagDemo())}`);
    await page.waitForFunction(() => window.coilrush && window.coilrush.clock > 1500, null,
      { timeout: 30000, polling: 100 });
    await page.waitForTimeout(SETTLE_MS);
    const waits = await page.evaluate(() => window.coilrush.keyWaits);
    const figure = await measure();
    // The snake was moving all along: no game-over box waited for a key meanwhile.
    const state = await page.evaluate(() => [window.coilrush.state, window.coilrush.keyWaits]);
    if (state[0] !== 'running' || state[1] !== waits) throw new Error('the game did not last');
    return figure;
  } finally {
    await context.close();
  }
}

// A 640 x 350 canvas filling the window, a 5 x 3 rectangle of it redrawn each frame.
const MOVING_PAGE = `<!doctype html><style>html, body { margin: 0; background: #000; }
canvas { width: 100vw; height: 100vh; display: block; }</style>
<canvas width="640" height="350"></canvas><script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false });
let n = 0;
(function frame() {
  context.fillStyle = n % 2 ? '#ff5' : '#55f';
  context.fillRect((n * 5) % 635, (Math.floor(n / 127) * 3) % 347, 5, 3);
  n++;
  requestAnimationFrame(frame);
})();
</script>`;

async function movingPicture(browser) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage({ viewport: { width: 960, height: 720 } });
    await page.setContent(MOVING_PAGE);
    await page.waitForTimeout(SETTLE_MS);
    return await measure();
  } finally {
    await context.close();
  }
}

const server = await startServer();
const rows = [];
const percent = (figure) => `${figure.toFixed(2)}%`;
try {
  for (let run = 1; run <= runs; run++) {
    const browser = await launchBrowser();
    try {
      const blank = await blankTab(browser);
      const title = await titleWait(browser, server);
      const touchTitle = await titleWait(browser, server, true);
      const play = await playing(browser, server);
      const moving = await movingPicture(browser);
      rows.push({ blank: blank.share, title: title.share - blank.share,
        touchTitle: touchTitle.share - blank.share, play: play.share, moving: moving.share });
      console.log(`run ${run}:`);
      console.log(`  blank tab            ${percent(blank.share).padStart(7)}   (${blank.detail})`);
      console.log(`  title, desktop       ${percent(title.share).padStart(7)}   ` +
        `${percent(title.share - blank.share)} above the blank tab (${title.detail})`);
      console.log(`  title, touch device  ${percent(touchTitle.share).padStart(7)}   ` +
        `${percent(touchTitle.share - blank.share)} above the blank tab (${touchTitle.detail})`);
      console.log(`  playing at speed 5   ${percent(play.share).padStart(7)}   (${play.detail})`);
      console.log(`  any moving picture   ${percent(moving.share).padStart(7)}   ` +
        `(${moving.detail})`);
    } finally {
      await browser.close();
    }
  }
} finally {
  await server.close();
}
const median = (key) => {
  const values = rows.map((row) => row[key]).sort((a, b) => a - b);
  return values[Math.floor(values.length / 2)];
};
console.log(`median of ${runs} runs of ${seconds} s, share of one core: blank tab ` +
  `${percent(median('blank'))}; title above the blank tab ${percent(median('title'))} on a ` +
  `desktop, ${percent(median('touchTitle'))} on a touch device; ` +
  `playing at speed 5 ${percent(median('play'))}; a page that only changes a few pixels ` +
  `every frame ${percent(median('moving'))}`);
