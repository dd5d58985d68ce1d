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
// shared it (the page's renderer, the compositor in the GPU process, the browser itself)
// and, within a process, its busiest threads (the renderer's main thread, its compositor
// thread, the GPU process's display compositor). Other builds of the page, each a folder
// like build-web/, may be named after the seconds: their game is measured beside this
// one's in every run, against the same floor (to compare a change with what came before).
// Linux only.
//   node tests/web/cpu.mjs [RUNS] [SECONDS] [BUILD...]    (tools/web-cpu builds first)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

import { launchBrowser, startServer, zigzagDemo } from './support.mjs';

const runs = Number(process.argv[2] || 3);
const seconds = Number(process.argv[3] || 20);
const otherBuilds = process.argv.slice(4);
const SETTLE_MS = 3000;
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// CPU ticks used so far by each thread of each process below `root` (this node process: the
// browser and all its helpers are its descendants), keyed "pid/tid", with the process's
// kind and the thread's name.
function treeTicks(root) {
  const children = new Map();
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
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = new Map();
  const todo = [...(children.get(root) || [])];
  while (todo.length > 0) {
    const pid = todo.pop();
    todo.push(...(children.get(pid) || []));
    const kind = processKind(pid);
    let threads;
    try {
      threads = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;  // ended meanwhile
    }
    for (const tid of threads) {
      let stat;
      try {
        stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      } catch {
        continue;
      }
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // A process's main thread bears the process's own name.
      const thread = tid === String(pid) ? 'main' : name;
      found.set(`${pid}/${tid}`, { kind, thread, ticks: Number(fields[11]) + Number(fields[12]) });
    }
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
  for (const [id, { kind, thread, ticks: now }] of after) {
    const ticks = now - (before.has(id) ? before.get(id).ticks : 0);
    used += ticks;
    if (!parts.has(kind)) parts.set(kind, { ticks: 0, threads: new Map() });
    const part = parts.get(kind);
    part.ticks += ticks;
    part.threads.set(thread, (part.threads.get(thread) || 0) + ticks);
  }
  // Threads of at least half a point are named.
  const detail = [...parts].filter(([, part]) => part.ticks > 0).map(([kind, part]) => {
    const threads = [...part.threads].filter(([, ticks]) => share(ticks) >= 0.5)
      .sort((a, b) => b[1] - a[1]).map(([thread, ticks]) => `${thread} ${share(ticks).toFixed(1)}`);
    const named = threads.length > 0 ? ` [${threads.join(', ')}]` : '';
    return `${kind} ${share(part.ticks).toFixed(1)}${named}`;
  }).join(', ');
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

async function playing(browser, server = pageServer) {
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

const pageServer = await startServer();
const otherServers = [];
const rows = [];
const percent = (figure) => `${figure.toFixed(2)}%`;
try {
  for (const folder of otherBuilds) otherServers.push(await startServer(folder));
  for (let run = 1; run <= runs; run++) {
    const browser = await launchBrowser();
    try {
      const blank = await blankTab(browser);
      const title = await titleWait(browser, pageServer);
      const touchTitle = await titleWait(browser, pageServer, true);
      const play = await playing(browser);
      const moving = await movingPicture(browser);
      const others = [];
      for (const server of otherServers) others.push(await playing(browser, server));
      rows.push({ blank: blank.share, title: title.share - blank.share,
        touchTitle: touchTitle.share - blank.share, play: play.share, moving: moving.share,
        above: play.share - moving.share,
        others: others.map((other) => other.share - moving.share) });
      console.log(`run ${run}:`);
      console.log(`  blank tab            ${percent(blank.share).padStart(7)}   (${blank.detail})`);
      console.log(`  title, desktop       ${percent(title.share).padStart(7)}   ` +
        `${percent(title.share - blank.share)} above the blank tab (${title.detail})`);
      console.log(`  title, touch device  ${percent(touchTitle.share).padStart(7)}   ` +
        `${percent(touchTitle.share - blank.share)} above the blank tab (${touchTitle.detail})`);
      console.log(`  playing at speed 5   ${percent(play.share).padStart(7)}   ` +
        `${percent(play.share - moving.share)} above the moving picture (${play.detail})`);
      console.log(`  any moving picture   ${percent(moving.share).padStart(7)}   ` +
        `(${moving.detail})`);
      others.forEach((other, i) => {
        console.log(`  playing, ${otherBuilds[i]}: ${percent(other.share)}   ` +
          `${percent(other.share - moving.share)} above the moving picture (${other.detail})`);
      });
    } finally {
      await browser.close();
    }
  }
} finally {
  await pageServer.close();
  for (const server of otherServers) await server.close();
}
const middle = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const median = (key) => middle(rows.map((row) => row[key]));
console.log(`median of ${runs} runs of ${seconds} s, share of one core: blank tab ` +
  `${percent(median('blank'))}; title above the blank tab ${percent(median('title'))} on a ` +
  `desktop, ${percent(median('touchTitle'))} on a touch device; ` +
  `playing at speed 5 ${percent(median('play'))}, ${percent(median('above'))} above ` +
  `a page that only changes a few pixels every frame (${percent(median('moving'))})`);
otherBuilds.forEach((folder, i) => {
  console.log(`  ${folder}: playing ${percent(middle(rows.map((row) => row.others[i])))} above ` +
    'that page (median)');
});
