// The save folder, where the game keeps its Hall of Fame (COILRUSH.SCO). Play keeps it in
// IndexedDB (Emscripten's IDBFS): the game works on a copy in memory, which this part
// brings up to date from the database and writes back. Script and demo runs get a fresh
// folder in memory, so they start alike and never touch the player's table.
//
// Every tab of the site shares the database, and each holds its own copy. So that no tab
// reads or writes an old copy, nor two tabs interleave their read, insert and write of
// the table, the C++ side takes the folder before it looks into it
// (src/host/web/web_save_folder.cpp): take() waits for the folder's lock among the site's
// tabs (the Web Locks API) and then reads the database into the copy; give(), when the
// game next gives control to the host, writes the copy's changes back and only then lets
// the lock go.
'use strict';

var WebStorage = (function () {
  const status = WebStatus;
  const SAVE_DIR = '/coilrush';
  // IDBFS names the database after the folder: one for the whole site, so one lock too.
  const LOCK_NAME = 'coilrush ' + SAVE_DIR;
  // Storage that does not answer, or a tab that keeps the lock (a hung or frozen one),
  // keeps no player waiting longer than this: the game goes on without it.
  const PATIENCE_MS = 5000;
  status.storage.takes = 0;       // how many times the folder was brought up to date
  status.storage.lockWaitMs = 0;  // the longest wait for another tab's use to end
  status.storage.locks = typeof navigator !== 'undefined' && navigator.locks &&
    typeof navigator.locks.request === 'function' ? 'web-locks' : 'none';

  const folder = {
    held: false,     // the C++ side uses the folder (from take() to give())
    release: null,   // lets the lock go
    dirty: false,    // the copy changed since it was last written back
    reading: false,  // the database is being read into the copy: not a change
    queue: Promise.resolve(),
    stuck: false,    // a sync that was given up has not answered yet
    writes: 0,       // write-backs waiting or under way
  };

  function inSaveDir(path) {
    return typeof path === 'string' && (path === SAVE_DIR || path.startsWith(SAVE_DIR + '/'));
  }

  // One sync at a time, in order: IDBFS has no more than one under way. Each resolves with
  // its error (null when it worked), and at the latest after PATIENCE_MS; none starts while
  // one that was given up has still not answered.
  function syncfs(populate) {
    const run = () => new Promise((resolve) => {
      if (folder.stuck) {
        resolve("the browser's storage did not answer");
        return;
      }
      let answered = false;
      const patience = setTimeout(() => {
        answered = true;
        folder.stuck = true;
        resolve("the browser's storage did not answer");
      }, PATIENCE_MS);
      FS.syncfs(populate, (error) => {
        if (answered) {
          folder.stuck = false;
          return;
        }
        answered = true;
        clearTimeout(patience);
        resolve(error ? String(error) : null);
      });
    });
    const done = folder.queue.then(run);
    folder.queue = done;
    return done;
  }

  // The folder's lock among the site's tabs: resolves with the function that lets it go,
  // or with null when there is no such lock here (no Web Locks: an insecure page) or
  // another tab kept it past PATIENCE_MS.
  function lock() {
    if (status.storage.locks !== 'web-locks') return Promise.resolve(null);
    return new Promise((resolve) => {
      const asked = performance.now();
      const controller = typeof AbortController === 'function' ? new AbortController() : null;
      const patience = controller ? setTimeout(() => controller.abort(), PATIENCE_MS) : 0;
      const options = controller ? { mode: 'exclusive', signal: controller.signal }
        : { mode: 'exclusive' };
      navigator.locks.request(LOCK_NAME, options, () => {
        clearTimeout(patience);
        status.storage.lockWaitMs =
          Math.max(status.storage.lockWaitMs, performance.now() - asked);
        return new Promise((letGo) => resolve(letGo));
      }).catch((error) => {
        clearTimeout(patience);
        status.storage.error = 'the Hall of Fame was used without its lock: ' +
          (error && error.name === 'AbortError' ? 'another tab kept it' : String(error));
        resolve(null);
      });
    });
  }

  // The copy's changes to the database; resolves when they are there (or have failed).
  function writeBack() {
    if (!folder.dirty) return Promise.resolve();
    folder.dirty = false;
    folder.writes++;
    status.storage.busy = true;
    return syncfs(false).then((error) => {
      folder.writes--;
      status.storage.busy = folder.writes > 0;
      if (error) status.storage.error = error;
      else status.storage.syncs++;
    });
  }

  // --- what the C++ side calls (web_save_folder.cpp) --------------------------------------
  function wanted(path) {
    if (!status.storage.persistent || folder.held) return false;
    try {
      return inSaveDir(PATH_FS.resolve(path));
    } catch (error) {
      return false;
    }
  }
  async function take() {
    folder.held = true;
    folder.release = await lock();
    folder.reading = true;
    const error = await syncfs(true);
    folder.reading = false;
    if (error) status.storage.error = error;
    status.storage.takes++;
  }
  function give() {
    if (!folder.held) return;
    folder.held = false;
    const release = folder.release;
    folder.release = null;
    writeBack().then(() => {
      if (release) release();
    });
  }

  // A change of a file in the folder (a write that is closed, a rename, a removal). In the
  // C++ side's use it is written back at the end of the use; any other (a tool run in the
  // page) at once, under the lock.
  function changed() {
    if (folder.reading) return;
    folder.dirty = true;
    if (folder.held) return;
    lock().then((release) => writeBack().then(() => {
      if (release) release();
    }));
  }
  function watchSaveDir() {
    const close = FS.close;
    FS.close = function (stream) {
      const written = stream && stream.coilrushWritten;
      const result = close.apply(this, arguments);
      if (written) changed();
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
        if (inSaveDir(path) || inSaveDir(other)) changed();
        return result;
      };
    }
  }

  // Before main: the folder the game runs in, and the run file's folder.
  //
  // Nothing is left to write when the page is hidden or left: each use of the folder is
  // written back as it ends. No write-back starts then either: WebKit freezes a page it
  // keeps for Back while IndexedDB work of that page is under way, and the next load of
  // the game then waits behind it for ever.
  //
  // Storage that does not answer (as in some private windows) keeps no player waiting:
  // after PATIENCE_MS the game starts in a folder in memory, and the page says that this
  // time the Hall of Fame will not be kept. A late answer fills the stored folder, which
  // the game no longer uses.
  const MEMORY_DIR = '/memory';
  const NOT_KEPT = ' The game plays, but its Hall of Fame will not be kept this time.';
  function prepare() {
    FS.mkdir('/run');
    FS.mkdir(SAVE_DIR);
    if (status.mode !== 'play' || typeof IDBFS === 'undefined') {
      FS.chdir(SAVE_DIR);
      status.storage.loaded = true;
      return;
    }
    FS.mount(IDBFS, {}, SAVE_DIR);
    FS.chdir(SAVE_DIR);
    WebNotice.waitFor('coilrush-storage', "the browser's storage");
    syncfs(true).then((error) => {
      if (error === "the browser's storage did not answer") {
        FS.mkdir(MEMORY_DIR);
        FS.chdir(MEMORY_DIR);
        status.storage.error = error;
        WebNotice.say("The browser's storage does not answer (as in a private window)." +
          NOT_KEPT);
      } else if (error) {
        // Refused (private windows may refuse it): the game runs in memory all the same.
        status.storage.error = error;
        WebNotice.say("The browser refuses this page its storage (as in a private window)." +
          NOT_KEPT);
      } else {
        status.storage.persistent = true;
        watchSaveDir();
      }
      status.storage.loaded = true;
      WebNotice.arrived('coilrush-storage');
    });
  }

  return { prepare, wanted, take, give };
})();
