// Figures for the page, printed, never asserted: what a visitor downloads (gzipped, as a
// web server would send it) and how soon the page is interactive (the title screen shown
// and the game waiting for a key), measured from the start of navigation.
//   node tests/web/measure.mjs [LOADS]      (tools/web-measure builds first)
import fs from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { launchBrowser, startServer, WEB_BUILD } from './support.mjs';

const loads = Number(process.argv[2] || 9);
let total = 0;
for (const name of ['index.html', 'index.js', 'index.wasm']) {
  const bytes = fs.readFileSync(path.join(WEB_BUILD, name));
  const zipped = gzipSync(bytes, { level: 9 }).length;
  if (name !== 'index.html') total += zipped;
  console.log(`${name.padEnd(11)} ${String(bytes.length).padStart(8)} bytes, ` +
    `${String(zipped).padStart(7)} gzipped`);
}
console.log(`wasm + js   ${(total / 1024).toFixed(1)} KiB gzipped`);

const server = await startServer();
const browser = await launchBrowser();
const times = [];
try {
  for (let i = 0; i < loads; i++) {
    // A fresh context each time: nothing cached, an empty IndexedDB.
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${server.base}/?seed=${i + 1}`);
    await page.waitForFunction(() => window.coilrush && window.coilrush.interactiveMs !== null,
      null, { timeout: 30000 });
    times.push(await page.evaluate(() => window.coilrush.interactiveMs));
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`interactive after ${median.toFixed(0)} ms (median of ${loads} uncached loads; ` +
  `fastest ${times[0].toFixed(0)} ms, slowest ${times.at(-1).toFixed(0)} ms)`);
