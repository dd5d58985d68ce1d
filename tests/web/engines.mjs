// The three browser engines the page is tested in, each Debian's own browser driven by a
// client from npm, behind one small interface (a Tab): Chromium through playwright-core,
// Firefox ESR through WebDriver BiDi (puppeteer-core) and WebKitGTK's MiniBrowser through
// WebKitWebDriver, W3C WebDriver classic (selenium-webdriver), under an Xvfb of its own.
// Firefox gets a PulseAudio server of its own with a null sink, without which it starts
// no AudioContext. No browser is downloaded.
//
// Where a driver cannot do something, the Tab says so in `notes` (the test prints them)
// instead of skipping silently: WebDriver classic reads no console (the page's errors
// are caught by a script the test server puts into the page), and WebKitGTK's driver
// gives a touch pointer as a mouse.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';
import { Builder, Key } from 'selenium-webdriver';
import { Command } from 'selenium-webdriver/lib/command.js';

import { launchBrowser } from './support.mjs';

// Put into the page by the test server (startServer's `catcher`): every error the page
// throws, every rejection nobody handles and every console.error, for drivers that
// cannot read the console.
export const ERROR_CATCHER = `<script>(function () {
  const caught = window.__caughtErrors = [];
  addEventListener('error', (event) => caught.push('error: ' + (event.message || event)));
  addEventListener('unhandledrejection', (event) => caught.push('unhandled rejection: ' +
    ((event.reason && event.reason.message) || event.reason)));
  const error = console.error;
  console.error = function () {
    caught.push('console.error: ' + Array.from(arguments).join(' '));
    return error.apply(this, arguments);
  };
})();</script>`;

function which(name) {
  const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim() : '';
}

// A program that runs until stop(): its output goes to `log` for a readable failure.
function startProcess(command, args, options = {}) {
  const log = [];
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe', ...(options.extra || [])],
    env: options.env || process.env });
  child.stdout.on('data', (data) => log.push(String(data)));
  child.stderr.on('data', (data) => log.push(String(data)));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    child, log, exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

async function waitUntil(check, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// An X server of the test's own; Xvfb picks a free display and writes it to fd 3.
async function startXvfb() {
  const xvfb = which('Xvfb');
  if (!xvfb) throw new Error('Xvfb not found (Debian package xvfb)');
  const server = startProcess(xvfb, ['-displayfd', '3', '-screen', '0', '1280x1024x24',
    '-nolisten', 'tcp'], { extra: ['pipe'] });
  let text = '';
  server.child.stdio[3].on('data', (data) => { text += String(data); });
  await waitUntil(() => /\d+\n/.test(text) || server.child.exitCode !== null, 'Xvfb', 10000);
  if (!/\d+\n/.test(text)) throw new Error(`Xvfb did not start: ${server.log.join('')}`);
  return { display: ':' + text.trim(), stop: () => server.stop() };
}

// A PulseAudio server of the test's own, in a folder of its own, with one null sink: what
// Firefox needs to run an AudioContext on a machine without sound.
async function startPulseAudio() {
  const pulseaudio = which('pulseaudio');
  if (!pulseaudio) return null;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'coilrush-pulse-'));
  const socket = path.join(dir, 'native');
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir };
  const server = startProcess(pulseaudio, ['-n', '--daemonize=no', '--exit-idle-time=-1',
    '--use-pid-file=no', '--disable-shm=yes', '--load=module-null-sink sink_name=silent',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`], { env });
  try {
    await waitUntil(() => fs.existsSync(socket) || server.child.exitCode !== null,
      'PulseAudio', 10000);
  } catch {
    // Below: said as a note.
  }
  if (!fs.existsSync(socket)) {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
    return null;
  }
  return {
    address: 'unix:' + socket,
    async stop() {
      await server.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

const ARROWS = { ArrowUp: Key.ARROW_UP, ArrowDown: Key.ARROW_DOWN, ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT, Enter: Key.ENTER, Escape: Key.ESCAPE, Backspace: Key.BACK_SPACE };

// What every engine's tab does. `evaluate` takes a function (run in the page with one
// argument) and returns its result, awaited when it is a promise.
class Tab {
  constructor(engine) {
    this.engine = engine;
    this.notes = [];
  }
  note(text) {
    if (!this.notes.includes(text)) this.notes.push(text);
  }
  // Polls `check` in the page until it returns something true; that value.
  async waitFor(check, arg, timeoutMs = 20000, what = String(check)) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let value = null;
      try {
        value = await this.evaluate(check, arg);
      } catch (error) {
        // The page is between two documents (a reload): try again.
        if (Date.now() > deadline) throw error;
      }
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`${this.engine}: timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  // The errors the page's catcher saw, and those the driver read.
  async errors() {
    let caught = [];
    try {
      caught = await this.evaluate(() => window.__caughtErrors || []);
    } catch {
      caught = ['the page could not be asked for its errors'];
    }
    return [...caught, ...this.driverErrors()];
  }
  driverErrors() {
    return [];
  }
}

class PlaywrightTab extends Tab {
  constructor(context, page) {
    super('Chromium');
    this.context = context;
    this.page = page;
    this.seen = [];
    page.on('pageerror', (error) => this.seen.push('page error: ' + error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') this.seen.push('console: ' + message.text());
    });
  }
  goto(url) {
    return this.page.goto(url);
  }
  reload() {
    return this.page.reload();
  }
  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }
  press(key) {
    return this.page.keyboard.press(key);
  }
  async tap(x, y) {
    await this.page.touchscreen.tap(x, y);
  }
  driverErrors() {
    // The browser's own line for a page without a favicon is no error of the page's.
    return this.seen.filter((text) => !/favicon/.test(text));
  }
  // Another tab of the same browser profile (its storage shared); closed with this one.
  async sibling() {
    return new PlaywrightTab(this.context, await this.context.newPage());
  }
  close() {
    return this.context.close();
  }
}

class PuppeteerTab extends Tab {
  constructor(context, page) {
    super('Firefox');
    this.context = context;
    this.page = page;
    this.seen = [];
    page.on('pageerror', (error) => this.seen.push('page error: ' + error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') this.seen.push('console: ' + message.text());
    });
  }
  goto(url) {
    return this.page.goto(url);
  }
  reload() {
    return this.page.reload();
  }
  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }
  press(key) {
    return this.page.keyboard.press(key);
  }
  async tap(x, y) {
    await this.page.touchscreen.tap(x, y);
  }
  driverErrors() {
    return this.seen;
  }
  async sibling() {
    return new PuppeteerTab(this.context, await this.context.newPage());
  }
  close() {
    return this.context.close();
  }
}

// WebDriver has one current window at a time: each tab switches to its own first.
class WebDriverTab extends Tab {
  constructor(driver, handle, shared = { current: handle }) {
    super('WebKit');
    this.driver = driver;
    this.handle = handle;
    this.shared = shared;
    this.note('WebDriver classic reads no console: the errors are those the page caught');
  }
  async use() {
    if (this.shared.current === this.handle) return;
    await this.driver.switchTo().window(this.handle);
    this.shared.current = this.handle;
  }
  async goto(url) {
    await this.use();
    return this.driver.get(url);
  }
  async reload() {
    await this.use();
    return this.driver.navigate().refresh();
  }
  async evaluate(fn, arg) {
    await this.use();
    return this.driver.executeScript(`return (${fn})(arguments[0]);`, arg === undefined ? null : arg);
  }
  async press(key) {
    await this.use();
    return this.driver.actions().sendKeys(ARROWS[key] || key).perform();
  }
  // Another window of the same session, which shares its storage.
  async sibling() {
    await this.driver.switchTo().newWindow('window');
    const handle = await this.driver.getWindowHandle();
    this.shared.current = handle;
    return new WebDriverTab(this.driver, handle, this.shared);
  }
  // A touch pointer, as WebDriver's actions have it; WebKitGTK's driver gives it to the
  // page as a mouse, which the page's controls take alike.
  async tap(x, y) {
    await this.use();
    await this.driver.execute(new Command('actions').setParameter('actions', [{
      type: 'pointer', id: 'finger', parameters: { pointerType: 'touch' },
      actions: [
        { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 0 },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
      ],
    }]));
  }
  close() {
    return this.driver.quit();
  }
}

// Each engine: launch() starts what it needs once; newTab(options) opens a tab in a
// fresh profile (its own storage), closed with close(). options: {viewport, touch}. A tab's
// sibling() opens another tab of its profile.
function chromiumEngine() {
  let browser = null;
  return {
    name: 'Chromium',
    available: () => Boolean(process.env.CHROMIUM || which('chromium')),
    async launch() {
      browser = await launchBrowser();
    },
    async newTab({ viewport, touch = false }) {
      const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: false });
      const page = await context.newPage();
      return new PlaywrightTab(context, page);
    },
    async stop() {
      await browser?.close();
    },
    version: () => browser.version(),
  };
}
function firefoxEngine() {
  let browser = null;
  let pulse = null;
  const notes = [];
  return {
    name: 'Firefox',
    notes,
    available: () => Boolean(process.env.FIREFOX || which('firefox-esr') || which('firefox')),
    async launch() {
      pulse = await startPulseAudio();
      if (!pulse) notes.push('no PulseAudio: Firefox starts no AudioContext here');
      const env = { ...process.env };
      if (pulse) env.PULSE_SERVER = pulse.address;
      browser = await puppeteer.launch({
        browser: 'firefox',
        executablePath: process.env.FIREFOX || which('firefox-esr') || which('firefox'),
        headless: true,
        env,
        // A profile without the first-run pages and their network requests.
        extraPrefsFirefox: {
          'browser.shell.checkDefaultBrowser': false, 'datareporting.policy.dataSubmissionEnabled': false,
          'app.update.enabled': false, 'network.captive-portal-service.enabled': false,
        },
      });
    },
    async newTab({ viewport, touch = false }) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ ...viewport, hasTouch: touch });
      return new PuppeteerTab(context, page);
    },
    async stop() {
      await browser?.close();
      await pulse?.stop();
    },
    version: () => browser.version(),
  };
}

function webkitEngine() {
  let xvfb = null;
  let server = null;
  let port = 0;
  let version = '';
  const minibrowser = () => {
    if (process.env.WEBKIT_MINIBROWSER) return process.env.WEBKIT_MINIBROWSER;
    for (const dir of fs.readdirSync('/usr/lib', { withFileTypes: true })) {
      if (!dir.isDirectory()) continue;
      for (const api of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
        const file = path.join('/usr/lib', dir.name, api, 'MiniBrowser');
        if (fs.existsSync(file)) return file;
      }
    }
    return '';
  };
  return {
    name: 'WebKit',
    notes: [],
    available: () => Boolean(which('WebKitWebDriver') && minibrowser()),
    async launch() {
      xvfb = await startXvfb();
      port = await freePort();
      server = startProcess(which('WebKitWebDriver'), [`--port=${port}`],
        { env: { ...process.env, DISPLAY: xvfb.display } });
      await waitUntil(async () => {
        try {
          return (await fetch(`http://127.0.0.1:${port}/status`)).ok;
        } catch {
          return false;
        }
      }, 'WebKitWebDriver', 10000);
    },
    async newTab({ viewport }) {
      const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: minibrowser(), args: ['--automation'] },
      }).build();
      version = (await driver.getCapabilities()).get('browserVersion');
      // The window is larger than its page by the browser's own frame: the page gets the
      // viewport asked for.
      await driver.manage().window().setRect({ width: viewport.width, height: viewport.height });
      const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
      await driver.manage().window().setRect({
        width: 2 * viewport.width - inner[0], height: 2 * viewport.height - inner[1],
      });
      return new WebDriverTab(driver, await driver.getWindowHandle());
    },
    async stop() {
      await server?.stop();
      await xvfb?.stop();
    },
    version: () => version,
  };
}

export function engines() {
  return [chromiumEngine(), firefoxEngine(), webkitEngine()];
}
