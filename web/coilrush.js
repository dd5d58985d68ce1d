// The page side of the browser host: page parameters, the save folder, the canvas, the
// keyboard queue, the speaker, the text screen and the worker that keeps the page offline.
// The C++ host (src/host/web/) calls in through CoilrushPage; tests read window.coilrush.
// The page's other parts (web/page/*.js) come after this file and use CoilrushPage too.
'use strict';

var CoilrushPage = (function () {
  const WIDTH = 640;
  const HEIGHT = 350;
  const SAVE_DIR = '/coilrush';
  const RUN_DIR = '/run';

  // What tests and curious players can read.
  const status = {
    state: 'loading',  // loading, running, ended, failed
    mode: 'play',      // play, script, demo
    exitCode: null,
    message: '',
    notice: '',
    shots: [],         // {name, clock, pixels: Uint8Array of palette indices}
    tones: [],         // the last speaker changes: {clock, hz, at: audio time or null}
    interactiveMs: null,  // page clock when the game first waited for a key
    keyWaits: 0,          // how many times the game began to wait for a key
    waitingSince: null,   // the game clock at the start of the last wait
    keyRead: false,       // that wait is a blocking key read (name entry, "Press enter")
    clock: 0,             // the game clock when the page last got control
    storage: { loaded: false, persistent: false, syncs: 0, busy: false, error: '' },
    audio: 'off',
  };
  window.coilrush = status;

  const params = new URLSearchParams(window.location.search);
  const scriptUrl = params.get('script');
  const demoUrl = params.get('demo');
  // A replay link carries its demo in the fragment, #demo=... (web/page/replays.js).
  const demoInLink = scriptUrl === null && demoUrl === null &&
    /(?:^#|&)demo=/.test(window.location.hash);
  status.mode = scriptUrl !== null ? 'script' : demoUrl !== null || demoInLink ? 'demo' : 'play';

  // --- failures shown instead of a blank canvas ---------------------------------------
  function fail(text) {
    if (status.state === 'failed') return;
    status.state = 'failed';
    status.message = text;
    const box = document.getElementById('message');
    if (box) box.textContent = text;
    document.body.classList.add('failed');
  }

  // --- the text screen ----------------------------------------------------------------
  let textLines = [];
  function printLine(text) {
    // A clear-screen sequence drops what was there, as the terminal would.
    const clear = text.lastIndexOf('\x1b[2J');
    if (clear >= 0) {
      textLines = [];
      text = text.slice(clear + 4);
    }
    text = text.replace(/\x1b\[[0-9;]*[A-Za-z]/g, '');
    textLines.push(text);
    status.notice = textLines.join('\n');
    if (status.state === 'ended') showNotice();
  }
  function showNotice() {
    const box = document.getElementById('notice');
    if (box) box.textContent = status.notice;
  }

  // --- the picture --------------------------------------------------------------------
  // The C++ host keeps the picture as canvas pixels in its own memory and says which
  // rectangles of it changed. Once a display frame at most, those go onto a 640 x 350
  // source canvas and from there, enlarged by whole pixels, onto the shown canvas; the
  // browser's compositor smoothly fits that into the 4:3 box (square-looking EGA pixels,
  // 1.37 times as tall as wide, that stay sharp). Nothing is drawn while nothing changes.
  const screen = {
    canvas: null, context: null, source: null, sourceContext: null,
    pixels: 0, image: null, box: null, scaleX: 0, scaleY: 0, changes: [], queued: false,
  };
  const MAX_CHANGES = 16;
  function setUpScreen() {
    screen.canvas = document.getElementById('screen');
    if (!screen.canvas) return false;
    screen.source = document.createElement('canvas');
    screen.source.width = WIDTH;
    screen.source.height = HEIGHT;
    screen.sourceContext =
      screen.source.getContext('2d', { alpha: false, willReadFrequently: true });
    screen.sourceContext.fillRect(0, 0, WIDTH, HEIGHT);
    // The stage may change size without the window doing so (controls shown or hidden).
    window.addEventListener('resize', layout);
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(layout).observe(stageElement());
    layout();
    return true;
  }
  function stageElement() {
    return document.getElementById('stage') || screen.canvas;
  }
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const stage = stageElement();
    const width = Math.max(1, Math.round(stage.clientWidth * ratio));
    const height = Math.max(1, Math.round(stage.clientHeight * ratio));
    let boxWidth = width;
    let boxHeight = Math.round((width * 3) / 4);
    if (boxHeight > height) {
      boxHeight = height;
      boxWidth = Math.round((height * 4) / 3);
    }
    const b = {
      x: Math.floor((width - boxWidth) / 2), y: Math.floor((height - boxHeight) / 2),
      width: boxWidth, height: boxHeight,
    };
    screen.box = b;
    const style = screen.canvas.style;
    style.left = b.x / ratio + 'px';
    style.top = b.y / ratio + 'px';
    style.width = b.width / ratio + 'px';
    style.height = b.height / ratio + 'px';
    const scaleX = wholeMultiple(b.width / WIDTH);
    const scaleY = wholeMultiple(b.height / HEIGHT);
    if (scaleX === screen.scaleX && scaleY === screen.scaleY) return;
    screen.scaleX = scaleX;
    screen.scaleY = scaleY;
    screen.canvas.width = WIDTH * scaleX;
    screen.canvas.height = HEIGHT * scaleY;
    screen.context = screen.canvas.getContext('2d', { alpha: false });
    screen.context.imageSmoothingEnabled = false;
    upload();
    screen.context.drawImage(screen.source, 0, 0, screen.canvas.width, screen.canvas.height);
  }
  // How many canvas pixels a picture pixel takes along an axis that shows it `ratio` times
  // as large: a whole multiple the compositor then only shrinks (by less than half) or
  // stretches a little, so each edge stays within about a pixel. A bigger canvas costs
  // more on every frame where nothing draws with a GPU.
  const MOST_STRETCH = 1.15;
  function wholeMultiple(ratio) {
    const below = Math.floor(ratio);
    if (below >= 1 && ratio / below <= MOST_STRETCH) return below;
    return Math.max(1, Math.ceil(ratio));
  }
  // The C++ host's picture: WIDTH * HEIGHT canvas pixels at this address of its memory.
  function screenBuffer(address) {
    screen.pixels = address;
    screen.image = null;
  }
  function heapImage() {
    // A grown memory is a new buffer: the old view is then empty.
    if (!screen.image || screen.image.data.buffer !== HEAPU8.buffer) {
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, screen.pixels, WIDTH * HEIGHT * 4);
      screen.image = new ImageData(bytes, WIDTH, HEIGHT);
    }
    return screen.image;
  }
  // Part of the host's picture changed: shown at the next display frame. Rectangles that
  // touch are joined; too many become one.
  function changed(x, y, w, h) {
    let rect = { x0: x, y0: y, x1: x + w, y1: y + h };
    const list = screen.changes;
    for (let i = list.length - 1; i >= 0; i--) {
      const other = list[i];
      if (other.x0 <= rect.x1 && rect.x0 <= other.x1 &&
          other.y0 <= rect.y1 && rect.y0 <= other.y1) {
        rect = {
          x0: Math.min(rect.x0, other.x0), y0: Math.min(rect.y0, other.y0),
          x1: Math.max(rect.x1, other.x1), y1: Math.max(rect.y1, other.y1),
        };
        list.splice(i, 1);
        i = list.length;  // the joined one may now touch others
      }
    }
    list.push(rect);
    if (list.length > MAX_CHANGES) {
      const all = list.reduce((a, r) => ({
        x0: Math.min(a.x0, r.x0), y0: Math.min(a.y0, r.y0),
        x1: Math.max(a.x1, r.x1), y1: Math.max(a.y1, r.y1),
      }));
      list.length = 0;
      list.push(all);
    }
    if (!screen.queued && screen.canvas) {
      screen.queued = true;
      window.requestAnimationFrame(show);
    }
  }
  // The changed rectangles onto the source canvas; returns them.
  function upload() {
    const list = screen.changes;
    screen.changes = [];
    if (list.length === 0 || !screen.pixels) return [];
    const image = heapImage();
    for (const r of list) {
      screen.sourceContext.putImageData(image, 0, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    return list;
  }
  function show() {
    screen.queued = false;
    const sx = screen.scaleX;
    const sy = screen.scaleY;
    for (const r of upload()) {
      const w = r.x1 - r.x0;
      const h = r.y1 - r.y0;
      screen.context.drawImage(screen.source, r.x0, r.y0, w, h,
        r.x0 * sx, r.y0 * sy, w * sx, h * sy);
    }
  }
  // The picture shown, read back from the canvas, as palette indices (for tests).
  const PALETTE = [
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  ];
  status.frame = function () {
    show();
    const data = screen.sourceContext.getImageData(0, 0, WIDTH, HEIGHT).data;
    const indices = new Uint8Array(WIDTH * HEIGHT);
    for (let i = 0; i < indices.length; i++) {
      const rgb = (data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2];
      indices[i] = PALETTE.indexOf(rgb);
    }
    return indices;
  };
  // The picture's box in CSS pixels of the page.
  status.box = function () {
    const ratio = window.devicePixelRatio || 1;
    const b = screen.box;
    const stage = stageElement().getBoundingClientRect();
    return {
      x: stage.left + b.x / ratio, y: stage.top + b.y / ratio,
      width: b.width / ratio, height: b.height / ratio,
    };
  };

  // --- the keyboard -------------------------------------------------------------------
  // Keydowns are queued as they come (key, code, modifiers); the C++ side turns them into
  // PC keystrokes with the desktop window's own mapping when the game clock next moves.
  // Here only the browser's side is settled: which keys it must not act on.
  const CURSOR_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End',
    'PageUp', 'PageDown', 'Insert', 'Delete']);
  const GAME_KEYS = new Set(['F1', 'F2', 'F3', 'F4', 'F10', 'Backspace', 'Escape', 'Enter']);
  // Keys the game uses would scroll the page, go back, open help or search: they stay in
  // the game. The browser keeps its own (F5 to F9, F11, F12, Tab, Ctrl or Alt with a
  // character), which still reach the game as the PC keyboard would give them.
  function gameUses(event) {
    if (event.metaKey || event.altKey) return false;
    if (CURSOR_KEYS.has(event.key)) return true;
    if (event.ctrlKey && !event.getModifierState('AltGraph')) return false;
    return GAME_KEYS.has(event.key) || [...event.key].length === 1;
  }
  function modifiers(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState('AltGraph') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
  }
  function toggleFullscreen() {
    const root = document.documentElement;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (root.requestFullscreen) root.requestFullscreen().catch(() => {});
  }
  const keyQueue = [];
  const KEY_QUEUE_LIMIT = 64;
  const KEY_LOG = 64;
  function onKeyDown(event) {
    startAudio();
    if (event.isComposing || event.metaKey) return;
    // Alt+Enter toggles full screen, as in the desktop window; it never reaches the game.
    if (event.altKey && !event.ctrlKey && event.key === 'Enter') {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (gameUses(event)) event.preventDefault();
    queueKey({ key: event.key, code: event.code, modifiers: modifiers(event) });
  }
  // A key for the game in KeyboardEvent terms ({key, code, modifiers}): from the keyboard,
  // or from other controls of the page that stand for keys. It reaches the game through
  // the keyboard's own mapping when the game clock next moves.
  function queueKey(entry) {
    // A script or demo has the keyboard; the player only watches.
    if (status.mode !== 'play' || keyQueue.length >= KEY_QUEUE_LIMIT) return;
    keyQueue.push(entry);
    wake();
  }
  // While the game is blocked in a key read, the body has the class key-read: controls
  // that offer typing stand out then.
  function setKeyRead(reading) {
    if (status.keyRead === reading) return;
    status.keyRead = reading;
    document.body.classList.toggle('key-read', reading);
  }
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('pointerdown', () => {
    startAudio();
    wake();
  });

  // --- resting over a still picture ---------------------------------------------------
  // While the game only polls for a key over a picture that no longer changes, the C++
  // host waits on a promise instead of ticking: no timers, no frames, until input comes.
  // Every input of the page calls wake(); one that comes while the game is busy is kept
  // for its next rest, which then ends at once.
  const rest = { resolve: null, timer: 0, woken: false };
  status.resting = false;  // the game waits for input and the page does nothing
  status.rests = 0;        // how many times it began to
  function waitForInput(ms) {
    if (rest.woken || keyQueue.length > 0) {
      rest.woken = false;
      return Promise.resolve();
    }
    status.resting = true;
    status.rests++;
    return new Promise((resolve) => {
      rest.resolve = resolve;
      // A long safety net: the game then polls once and rests again.
      rest.timer = setTimeout(wake, ms);
    });
  }
  function wake() {
    const resolve = rest.resolve;
    if (resolve === null) {
      rest.woken = true;
      return;
    }
    rest.resolve = null;
    clearTimeout(rest.timer);
    status.resting = false;
    resolve();
  }
  status.keys = [];  // the last keystrokes handed to the game: [code, scan, accepted]

  // --- the speaker --------------------------------------------------------------------
  // One oscillator with a band-limited square wave (odd harmonics; the browser drops
  // those above the audible band per pitch) behind a gain that fades in and out in about
  // a millisecond, so tones start and stop without clicks.
  const VOLUME = 0.12;
  const FADE_SECONDS = 0.0003;
  const LEAD_SECONDS = 0.04;
  const TONE_LOG = 256;
  const speaker = { context: null, oscillator: null, gain: null, offset: null, hz: 0 };
  function startAudio() {
    if (status.mode === 'script') return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      if (!speaker.context) {
        const context = new Context();
        const harmonics = 128;
        const real = new Float32Array(harmonics);
        const imag = new Float32Array(harmonics);
        for (let n = 1; n < harmonics; n += 2) imag[n] = 4 / (Math.PI * n);
        const oscillator = context.createOscillator();
        oscillator.setPeriodicWave(context.createPeriodicWave(real, imag));
        const gain = context.createGain();
        gain.gain.value = 0;
        oscillator.connect(gain);
        gain.connect(context.destination);
        oscillator.start();
        speaker.context = context;
        speaker.oscillator = oscillator;
        speaker.gain = gain;
        context.onstatechange = () => { status.audio = context.state; };
        status.audio = context.state;
        if (speaker.hz > 0) setTone(speaker.hz, context.currentTime);
      }
      if (speaker.context.state === 'suspended') speaker.context.resume();
    } catch (error) {
      status.audio = 'unavailable';
    }
  }
  function setTone(hz, at) {
    if (hz > 0) {
      speaker.oscillator.frequency.setValueAtTime(hz, at);
      speaker.gain.gain.setTargetAtTime(VOLUME, at, FADE_SECONDS);
    } else {
      speaker.gain.gain.setTargetAtTime(0, at, FADE_SECONDS);
    }
  }
  // The speaker changed at game clock `clock`, due at real time `dueMs` (performance
  // clock). The audio clock keeps the same spacing, a little behind so nothing is late.
  function speakerChanged(clock, hz, dueMs) {
    speaker.hz = hz;
    let at = null;
    const context = speaker.context;
    if (context && context.state === 'running') {
      const estimate = context.currentTime - performance.now() / 1000;
      if (speaker.offset === null || Math.abs(estimate - speaker.offset) > 0.05) {
        speaker.offset = estimate;
      }
      at = Math.max(context.currentTime, dueMs / 1000 + speaker.offset + LEAD_SECONDS);
      setTone(hz, at);
    }
    status.tones.push({ clock, hz, at });
    if (status.tones.length > TONE_LOG) status.tones.shift();
  }

  // --- the save folder ----------------------------------------------------------------
  // Play keeps the Hall of Fame in IndexedDB, written back after every change. Script
  // and demo runs get a fresh folder in memory, so they start alike and never touch the
  // player's table.
  let syncAgain = false;
  function syncStorage() {
    if (!status.storage.persistent) return;
    if (status.storage.busy) {
      syncAgain = true;
      return;
    }
    status.storage.busy = true;
    FS.syncfs(false, (error) => {
      status.storage.busy = false;
      if (error) status.storage.error = String(error);
      else status.storage.syncs++;
      if (syncAgain) {
        syncAgain = false;
        syncStorage();
      }
    });
  }
  function inSaveDir(path) {
    return typeof path === 'string' && (path === SAVE_DIR || path.startsWith(SAVE_DIR + '/'));
  }
  // Every change of a file in the folder (a write that is closed, a rename, a removal)
  // is followed by a write-back, whichever way the file layer does its work.
  function watchSaveDir() {
    const close = FS.close;
    FS.close = function (stream) {
      const written = stream && stream.coilrushWritten;
      const result = close.apply(this, arguments);
      if (written) syncStorage();
      return result;
    };
    const write = FS.write;
    FS.write = function (stream) {
      if (stream && inSaveDir(stream.path)) stream.coilrushWritten = true;
      return write.apply(this, arguments);
    };
    for (const name of ['rename', 'unlink', 'rmdir', 'truncate']) {
      const original = FS[name];
      FS[name] = function (path, other) {
        const result = original.apply(this, arguments);
        if (inSaveDir(path) || inSaveDir(other)) syncStorage();
        return result;
      };
    }
  }
  function prepareFolders() {
    FS.mkdir(RUN_DIR);
    FS.mkdir(SAVE_DIR);
    if (status.mode !== 'play' || typeof IDBFS === 'undefined') {
      FS.chdir(SAVE_DIR);
      status.storage.loaded = true;
      return;
    }
    FS.mount(IDBFS, {}, SAVE_DIR);
    FS.chdir(SAVE_DIR);
    addRunDependency('coilrush-storage');
    FS.syncfs(true, (error) => {
      // Without storage (private windows may refuse it) the game still runs, in memory.
      if (error) status.storage.error = String(error);
      else status.storage.persistent = true;
      status.storage.loaded = true;
      watchSaveDir();
      removeRunDependency('coilrush-storage');
    });
    window.addEventListener('pagehide', syncStorage);
  }

  // --- the script or demo -------------------------------------------------------------
  function sameOrigin(url) {
    try {
      return new URL(url, window.location.href).origin === window.location.origin;
    } catch (error) {
      return false;
    }
  }
  function loadRunFile() {
    if (demoInLink) {
      addRunDependency('coilrush-run-file');
      CoilrushPage.replays.demoOfLink(window.location.hash)
        .then((bytes) => {
          FS.writeFile(RUN_DIR + '/demo.txt', bytes);
          removeRunDependency('coilrush-run-file');
        })
        .catch((error) => fail(error.message));
      return;
    }
    const url = scriptUrl !== null ? scriptUrl : demoUrl;
    if (url === null) return;
    const what = scriptUrl !== null ? 'script' : 'demo';
    if (url === '' || !sameOrigin(url)) {
      fail('Cannot run the ' + what + ' "' + url + '": only a file of this site can be run.');
      return;
    }
    addRunDependency('coilrush-run-file');
    fetch(url, { cache: 'no-store' })
      .then((response) => {
        if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
        return response.arrayBuffer();
      })
      .then((bytes) => {
        FS.writeFile(RUN_DIR + '/' + what + '.txt', new Uint8Array(bytes));
        removeRunDependency('coilrush-run-file');
      })
      .catch((error) => {
        fail('Cannot load the ' + what + ' "' + url + '": ' + error.message);
      });
  }

  // --- playing offline ----------------------------------------------------------------
  // The service worker (service-worker.js, beside this page) keeps the page's files, so
  // the next visit needs no network; it also makes the page installable. Browsers offer
  // workers only to secure pages (https, or this machine).
  status.offline = 'off';  // off, registering, ready, unavailable
  function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) {
      status.offline = 'unavailable';
      return;
    }
    status.offline = 'registering';
    navigator.serviceWorker.register('service-worker.js')
      .then((registration) => {
        // A worker from an earlier visit: ask at once whether the site has a new build,
        // so that its files are kept from this visit on (browsers may ask much later).
        if (registration.active) registration.update().catch(() => {});
        return navigator.serviceWorker.ready;
      })
      .then(() => { status.offline = 'ready'; })
      .catch((error) => {
        status.offline = 'unavailable';
        console.error('COILRUSH will need the network at the next visit: ' + error.message);
      });
  }
  // After the page's own files: the worker then fetches them once more for its cache.
  if (document.readyState === 'complete') registerWorker();
  else window.addEventListener('load', registerWorker);

  // The command line the C++ side reads, made from the page parameters.
  function commandLine() {
    const args = [];
    if (scriptUrl !== null) args.push('--script', RUN_DIR + '/script.txt');
    else if (demoUrl !== null || demoInLink) args.push('--playback', RUN_DIR + '/demo.txt');
    for (const name of ['seed', 'date']) {
      const value = params.get(name);
      if (value !== null) args.push('--' + name, value);
    }
    return args;
  }

  Module['arguments'] = commandLine();
  Module['print'] = printLine;
  Module['printErr'] = (text) => {
    console.error(text);
  };
  Module['preRun'] = [() => {
    setUpScreen();
    prepareFolders();
    loadRunFile();
  }];
  Module['onAbort'] = (what) => {
    fail('COILRUSH stopped with an internal error: ' + what);
  };

  // --- what the C++ host calls --------------------------------------------------------
  return {
    status,
    queueKey,
    wake,
    startAudio,
    screenBuffer,
    changed,
    waitForInput,
    speakerChanged,
    fail,
    nextKey() {
      return keyQueue.length > 0 ? keyQueue.shift() : null;
    },
    keyTaken(code, scan, accepted) {
      setKeyRead(false);
      status.keys.push([code, scan, accepted]);
      if (status.keys.length > KEY_LOG) status.keys.shift();
    },
    running() {
      if (status.state === 'loading') status.state = 'running';
    },
    // The game began to wait for a key at this clock value, blocked in a key read or
    // polling.
    waitingForKey(clock, reading) {
      setKeyRead(reading);
      if (status.interactiveMs === null) status.interactiveMs = performance.now();
      status.keyWaits++;
      status.waitingSince = clock;
      status.clock = clock;
    },
    yielding(clock) {
      status.clock = clock;
    },
    keepShot(name, clock, pixels) {
      status.shots.push({ name, clock, pixels });
    },
    ended(code) {
      status.exitCode = code;
      if (status.state === 'failed') return;
      status.state = 'ended';
      showNotice();
      document.body.classList.add('ended');
      syncStorage();
    },
  };
})();
