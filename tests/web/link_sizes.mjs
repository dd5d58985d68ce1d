// The length of the replay links the page makes for the given demos (its own
// CompressionStream('deflate') and base64url), printed, never asserted. Lengths are given
// for a link to https://example.org/coilrush/, so they compare with `coilrush
// --replay-link DEMO --base https://example.org/coilrush/`.
//   node tests/web/link_sizes.mjs DEMO...      (tools/web-measure makes the demos)
import fs from 'node:fs';
import path from 'node:path';

import { launchBrowser, startServer } from './support.mjs';

const BASE = 'https://example.org/coilrush/';
const demos = process.argv.slice(2);
if (demos.length === 0) {
  console.error('usage: node link_sizes.mjs DEMO...');
  process.exit(2);
}
const server = await startServer();
const browser = await launchBrowser();
const lengths = [];
try {
  const page = await browser.newPage();
  // A script run: the page's code without a session of its own.
  await page.goto(`${server.base}/?script=${server.put('idle.txt', 'wait 1\n')}`);
  await page.waitForFunction(() => window.coilrush && window.coilrush.state !== 'loading');
  for (const demo of demos) {
    const text = fs.readFileSync(demo, 'latin1');
    const link = await page.evaluate((t) => CoilrushPage.replays.linkOf(t), text);
    const data = link.slice(link.indexOf('#demo=') + '#demo='.length);
    const length = BASE.length + '#demo='.length + data.length;
    const keys = text.split('\n').filter((line) => line.startsWith('key ')).length;
    lengths.push(length);
    console.log(`${path.basename(demo)}: ${text.length} bytes, ${keys} keys, ` +
      `link ${length} characters`);
  }
} finally {
  await browser.close();
  await server.close();
}
lengths.sort((a, b) => a - b);
console.log(`replay links: median ${lengths[Math.floor(lengths.length / 2)]} characters ` +
  `(${lengths.length} demos; shortest ${lengths[0]}, longest ${lengths.at(-1)})`);
