// The page's side of the browser host: what the C++ side and the page say to each other,
// what tests read, and the page parameters, in one place. The page's parts (the other
// files of web/page/, loaded after this one in name order) do the work.
//
// - The C++ host (src/host/web/*.cpp) calls the page only through CoilrushPage: each of
//   its EM_JS functions calls one of the functions below, named in the comment beside it.
// - The page calls the C++ side only through WebCpp, the functions the C++ side exports
//   (EMSCRIPTEN_KEEPALIVE), and the command line it hands to main (Module.arguments).
// - Tests and curious players read window.coilrush (WebStatus); the parts add their own
//   fields to it.
// All of it is one script with Emscripten's output: the EM_JS functions are globals named
// Page..., the page's parts globals named Web..., so that the two never meet.
'use strict';

// --- what tests and curious players can read ------------------------------------------
var WebStatus = {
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
window.coilrush = WebStatus;

// --- the page parameters ----------------------------------------------------------------
var WebParams = (function () {
  const params = new URLSearchParams(window.location.search);
  const scriptUrl = params.get('script');
  const demoUrl = params.get('demo');
  // A replay link carries its demo in the fragment, #demo=... (replays.js).
  const demoInLink = scriptUrl === null && demoUrl === null &&
    /(?:^#|&)demo=/.test(window.location.hash);
  WebStatus.mode =
    scriptUrl !== null ? 'script' : demoUrl !== null || demoInLink ? 'demo' : 'play';
  // The file the C++ side runs, written by run_file.js before main: a script, a demo, or
  // the fragment of a replay link, which the C++ side reads as the native program does.
  const runFile = scriptUrl !== null ? '/run/script.txt' : demoUrl !== null ? '/run/demo.txt'
    : demoInLink ? '/run/link.txt' : null;
  // The command line web_main.cpp reads: --script FILE, --playback FILE or --link FILE,
  // --seed N, --date Y-M-D.
  const args = [];
  if (scriptUrl !== null) args.push('--script', runFile);
  else if (demoUrl !== null) args.push('--playback', runFile);
  else if (demoInLink) args.push('--link', runFile);
  for (const name of ['seed', 'date']) {
    const value = params.get(name);
    if (value !== null) args.push('--' + name, value);
  }
  return {
    scriptUrl: scriptUrl,
    demoUrl: demoUrl,
    demoInLink: demoInLink,
    runFile: runFile,
    commandLine: args,
    get: (name) => params.get(name),
    // The page's own address, without query or fragment: a fresh game.
    pageAddress() {
      const url = new URL(window.location.href);
      url.search = '';
      url.hash = '';
      return url.href;
    },
  };
})();

// --- what the C++ host calls ------------------------------------------------------------
var CoilrushPage = {
  status: WebStatus,

  // web_host.cpp
  // PageScreenBuffer: the picture, 640 x 350 canvas pixels at this address of the C++ memory.
  screenBuffer: (address) => WebScreen.useBuffer(address),
  // PageChanged: a rectangle of that picture changed; shown at the next display frame.
  changed: (x, y, w, h) => WebScreen.changed(x, y, w, h),
  // PageWaitForInput: a promise that resolves at the next input, or after ms.
  waitForInput: (ms) => WebRest.waitForInput(ms),
  // PageWaitUntil: a promise that resolves in the first display frame at which the page
  // clock has reached dueMs; what was presented is drawn first.
  waitUntil: (dueMs) => WebPace.until(dueMs),
  // Both: the game goes on from its wait. It may end meanwhile: the program's end is thrown
  // out of its stack as ExitStatus, which is its normal end, not an error of the page.
  resume(wakeUp) {
    try {
      wakeUp();
    } catch (error) {
      if (!error || error.name !== 'ExitStatus') throw error;
    }
  },
  // PageNextKey: the next key the page queued, {key, code, modifiers}, or null.
  nextKey: () => WebKeyboard.next(),
  // PageKeyTaken: a keystroke went into the PC's keyboard buffer (or was dropped).
  keyTaken: (code, scan, accepted) => WebKeyboard.taken(code, scan, accepted),
  // PageRunning: the game has started.
  running: () => WebNotice.running(),
  // PageWaitingForKey: the game began to wait for a key at this clock value: `reading` 0
  // when it polls, 1 when it is blocked in a key read for a name, 2 for "Press enter".
  waitingForKey: (clock, reading) => WebKeyboard.waiting(clock, reading),
  // PageYielding: the page gets control at this clock value.
  yielding(clock) {
    WebStatus.clock = clock;
  },
  // WebSpeaker: the speaker changed at game clock `clock`, due at real time `dueMs`.
  speakerChanged: (clock, hz, dueMs) => WebSpeaker.changed(clock, hz, dueMs),
  // PageKeepShot: a script's screenshot, as palette indices.
  keepShot(name, clock, pixels) {
    WebStatus.shots.push({ name, clock, pixels });
  },
  // PageEnded: the program ended with this exit code.
  ended: (code) => WebNotice.ended(code),

  // web_main.cpp
  // PageFail: the program cannot start (a bad parameter, script or demo); shown instead of
  // a blank canvas.
  fail: (text) => WebNotice.fail(text),

  // web_replays.cpp
  replays: {
    // PageReplayNames: the names of the sessions kept.
    names: () => WebReplays.names(),
    // PageReplayBegin, PageReplayAppend, PageReplayRename, PageReplayRemove,
    // PageReplayFinish: the session recorder's sink.
    begin: (name) => WebReplays.begin(name),
    append: (text) => WebReplays.append(text),
    rename: (name) => WebReplays.rename(name),
    remove: (name) => WebReplays.remove(name),
    finish: (whole) => WebReplays.finish(whole),
    // PageGameSettled, PageGameUnderWay, PageGamesEnded: what happened to the games.
    settled: (result) => WebReplays.settled(result),
    underWay: (flag) => WebReplays.underWay(flag),
    ended: (picture) => WebReplays.ended(picture),
    // For tests and players' tools: the sessions kept, and links.
    stored: () => WebReplays.stored(),
    linkOf: (text) => WebReplays.linkOf(text),
  },

  // web_link.cpp
  // PageUnpackLink (awaited): the zlib stream of a replay link unpacked by the browser,
  // at most `limit` bytes: {kind: a LinkUnpack value, size}; the bytes are kept for
  // PageTakeUnpacked, which copies them to `address`.
  unpackLink: (packed, limit) => WebReplays.unpack(packed, limit),
  takeUnpacked: (address) => WebReplays.takeUnpacked(address),

  // web_save_folder.cpp
  saveFolder: {
    // PageSaveFolderWanted: whether the path lies in the stored save folder and this tab
    // does not have it yet.
    wanted: (path) => WebStorage.wanted(path),
    // PageTakeSaveFolder (awaited): this tab has the folder to itself among the site's
    // tabs, and its copy is up to date.
    take: () => WebStorage.take(),
    // PageGiveSaveFolder: the changes go back to the storage, then the other tabs may have it.
    give: () => WebStorage.give(),
  },

  // web_gamepads.cpp
  gamepads: {
    // WebGamepads: the pads' states in slots, or null when no pad is there.
    read: (maxPads) => WebGamepads.read(maxPads),
  },

  // The page's own parts call these through here (tests wrap them).
  queueKey: (entry) => WebKeyboard.queue(entry),
  wake: () => WebRest.wake(),
  startAudio: () => WebSpeaker.start(),
};

// --- what the page calls in the C++ side ------------------------------------------------
var WebCpp = {
  // coilrush_keep_replay (web_host.cpp): what the session recorder holds goes to the
  // page's store now. Runs no wait of the game's, so it may be called while the game is
  // suspended in one.
  keepReplay() {
    const keep = Module['_coilrush_keep_replay'];
    if (typeof keep === 'function') keep();
  },
  // coilrush_link_too_long (web_link.cpp): '' when a link may carry link data of this
  // many characters, else what is wrong ("makes a link of N KB, more than ...").
  linkTooLong(dataChars) {
    const tooLong = Module['_coilrush_link_too_long'];
    if (typeof tooLong !== 'function') throw new Error('COILRUSH has not started yet');
    return UTF8ToString(tooLong(dataChars));
  },
};

// --- what Emscripten's runtime calls ----------------------------------------------------
Module['arguments'] = WebParams.commandLine;
Module['print'] = (text) => WebNotice.print(text);
Module['printErr'] = (text) => {
  console.error(text);
};
// Before main, once every part of the page is there: the canvas, the save folder, the
// script or demo, the replays' store, the game pads.
Module['preRun'] = [() => {
  WebScreen.setUp();
  WebStorage.prepare();
  WebRunFile.load();
  WebReplays.load();
  WebGamepads.start();
}];
// The WebAssembly is in and the runtime runs; main comes next.
Module['onRuntimeInitialized'] = () => WebOffline.runtimeStarted();
Module['onAbort'] = (what) => {
  WebNotice.fail('COILRUSH stopped with an internal error: ' + what);
};
// The program ends by throwing ExitStatus through its own stack. Ended inside one of the
// other awaited calls (EM_ASYNC_JS), the throw comes out of the promise the runtime resumes
// the game from: it is the program's normal end, not an error of the page.
window.addEventListener('unhandledrejection', (event) => {
  if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
});
