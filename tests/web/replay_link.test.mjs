// Replay links between the native program and the browser: what `coilrush --replay-link`
// writes, Chromium's DecompressionStream('deflate') unpacks to the demo, and a link
// Chromium packs with CompressionStream('deflate') is played by `coilrush --verify` as
// the demo file is.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { NATIVE_BINARY, ROOT, serverAndBrowser } from './support.mjs';

const DEMO = path.join(ROOT, 'tests', 'fixtures', 'demos', 'window_complete.txt');

function native(args) {
  const run = spawnSync(NATIVE_BINARY, args, { encoding: 'latin1', timeout: 60000 });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

describe('replay links', () => {
  const shared = serverAndBrowser();

  async function blankPage() {
    const page = await shared.browser.newPage();
    await page.goto(`${shared.server.base}/`);
    return page;
  }

  test('the browser unpacks the link the native program makes', async () => {
    const made = native(['--replay-link', DEMO, '--base', 'https://example.org/coilrush/']);
    assert.equal(made.status, 0, made.stderr);
    const link = made.stdout.trim();
    assert.match(link, /^https:\/\/example\.org\/coilrush\/#demo=[A-Za-z0-9_-]+$/);
    const page = await blankPage();
    const text = await page.evaluate(async (href) => {
      const data = new URL(href).hash.slice('#demo='.length).replace(/-/g, '+').replace(/_/g, '/');
      const bytes = Uint8Array.from(atob(data + '='.repeat((4 - (data.length % 4)) % 4)),
        (c) => c.charCodeAt(0));
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
      return new Response(stream).text();
    }, link);
    await page.close();
    assert.equal(text, fs.readFileSync(DEMO, 'latin1'));
  });

  test('the native program plays the link the browser makes', async () => {
    const page = await blankPage();
    const fragment = await page.evaluate(async (text) => {
      const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate'));
      const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
      let binary = '';
      for (const byte of bytes) binary += String.fromCharCode(byte);
      return '#demo=' + btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    }, fs.readFileSync(DEMO, 'latin1'));
    await page.close();
    const fromLink = native(['--verify', fragment]);
    const fromFile = native(['--verify', DEMO]);
    assert.equal(fromLink.status, 0, fromLink.stderr);
    assert.equal(fromLink.stdout, fromFile.stdout);
    assert.match(fromLink.stdout, /^result game=1 points=86 .* hof=yes /m);
  });
});
