// Reaching the Hall of Fame in real time: a seed whose first rat lies in line with the
// waiting snake (found from the native headless run), boxes of what the picture shows,
// and the score file in the page's storage.
import { runNative, WIDTH } from './support.mjs';

export const PLAY_AREA = { x1: 4, y1: 25, x2: 635, y2: 324 };
export const RAT = (value) => value === 7 || value === 6;
export const SNAKE = (value) => value === 14 || value === 1;

export function boundingBox(pixels, test, rect = PLAY_AREA) {
  const box = { x1: Infinity, y1: Infinity, x2: -1, y2: -1, columns: new Set() };
  for (let y = rect.y1; y <= rect.y2; y++) {
    for (let x = rect.x1; x <= rect.x2; x++) {
      if (!test(pixels[y * WIDTH + x])) continue;
      box.x1 = Math.min(box.x1, x);
      box.x2 = Math.max(box.x2, x);
      box.y1 = Math.min(box.y1, y);
      box.y2 = Math.max(box.y2, y);
      box.columns.add(x);
    }
  }
  return box;
}

// A seed whose first rat lies straight above or below the waiting snake, so one arrow key
// in real time eats it. The native run shows where the rat is.
export function findStraightSeed(date) {
  for (let seed = 1; seed <= 600; seed++) {
    // The waiting snake blinks: its picture is taken early, the rat's later.
    const run = runNative('wait 300\nkey Enter\nwait 100\nshot snake.png\nwait 2400\nshot rat.png\n',
      ['--seed', String(seed), '--date', date]);
    if (!run.shots.has('rat.png') || !run.shots.has('snake.png')) continue;
    const rat = boundingBox(run.shots.get('rat.png'), RAT);
    const snake = boundingBox(run.shots.get('snake.png'), SNAKE);
    if (rat.x2 < 0 || snake.x2 < 0) continue;
    let shared = 0;
    for (let x = snake.x1; x <= snake.x2; x++) if (rat.columns.has(x)) shared++;
    if (shared >= 3) {
      return { seed, key: rat.y1 > snake.y2 ? 'ArrowDown' : 'ArrowUp', rat };
    }
  }
  throw new Error('no seed puts the first rat in line with the snake');
}

// The Hall of Fame box: the white outline in the play area.
export function hallOfFameBox(pixels) {
  return boundingBox(pixels, (value) => value === 15);
}

export async function readScoreFile(page) {
  return page.evaluate(() => {
    try {
      return FS.readFile('/coilrush/COILRUSH.SCO', { encoding: 'utf8' });
    } catch (error) {
      return null;
    }
  });
}

// The names in a score file's ten entries, blanks at their ends dropped; empty places left
// out.
export function tableNames(text) {
  const lines = text.split('\r\n');
  const names = [];
  for (let i = 0; i + 3 < lines.length && names.length < 10; i += 4) {
    if (lines[i].trim() !== '') names.push(lines[i + 2].trimEnd());
  }
  return names;
}

// A score file of the given entries ({points, level, name, date}), the rest of the ten
// places empty, as the game writes it.
export function scoreFileOf(entries) {
  const lines = [];
  for (let i = 0; i < 10; i++) {
    const entry = entries[i];
    if (entry) {
      lines.push(String(entry.points), String(entry.level), entry.name.padEnd(20), entry.date);
    } else {
      lines.push('     ', '  ', ' '.repeat(20), '1990/5/7');
    }
  }
  return lines.map((line) => line + '\r\n').join('');
}
