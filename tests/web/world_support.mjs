// A real coilrush-server for the browser tests, on a free loopback port, serving the page
// under /play/; and the daily rule as the game documents it, worked out here on its own.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { makeTempDir, NATIVE_BINARY, WEB_BUILD } from './support.mjs';

export const SERVER_BINARY = process.env.COILRUSH_SERVER_BINARY ||
  path.join(path.dirname(NATIVE_BINARY), 'coilrush-server');
const SESSION_BOT = process.env.COILRUSH_SESSION_BOT ||
  path.join(path.dirname(NATIVE_BINARY), 'coilrush_session_bot');

// Resolves with the child process, its address in `base`, once it says where it listens.
// `origin`: a site whose pages may use the API; `perMinute`, `burst`: the limit per client
// (by default none that a test reaches); `today`: the day the server takes for today.
export function startWorldServer(dataDir, origin = null,
  { perMinute = 100000, burst = 100000, today = null } = {}) {
  return new Promise((resolve, reject) => {
    const args = ['--data', dataDir, '--listen', '127.0.0.1:0', '--web', WEB_BUILD,
      '--submissions-per-minute', String(perMinute), '--burst', String(burst)];
    if (origin) args.push('--cors-origin', origin);
    if (today) args.push('--pretend-today', today);
    const child = spawn(SERVER_BINARY, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    child.stderr.setEncoding('latin1');
    child.stderr.on('data', (text) => {
      log += text;
      const found = / on http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (found && !child.base) {
        child.base = `http://127.0.0.1:${found[1]}`;
        resolve(child);
      }
    });
    child.on('exit', (code) => reject(new Error(`coilrush-server ended (${code}): ${log}`)));
  });
}

// The UTC day, and the daily game's seed: the 32-bit FNV-1a of "COILRUSH daily YYYY-MM-DD".
export function utcToday() {
  return new Date().toISOString().slice(0, 10);
}
export function dailySeed(day) {
  let hash = 2166136261;
  for (const c of Buffer.from(`COILRUSH daily ${day}`, 'latin1')) {
    hash = Math.imul(hash ^ c, 16777619) >>> 0;
  }
  return hash;
}

// A session of the session bot's (seed, speed, minutes), ended with quit.
export function botDemo(seed, speed, minutes) {
  const dir = makeTempDir();
  try {
    const run = spawnSync(SESSION_BOT, ['demo.txt', seed, String(speed), String(minutes), 'quit'],
      { cwd: dir, encoding: 'latin1', timeout: 120000 });
    assert.equal(run.status, 0, run.stderr);
    return fs.readFileSync(path.join(dir, 'demo.txt'), 'latin1');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
