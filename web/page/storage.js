// The save folder, where the game keeps its Hall of Fame (COILRUSH.SCO). Play keeps it in
// IndexedDB (Emscripten's IDBFS), written back after every change. Script and demo runs
// get a fresh folder in memory, so they start alike and never touch the player's table.
'use strict';

var WebStorage = (function () {
  const status = WebStatus;
  const SAVE_DIR = '/coilrush';
  let syncAgain = false;

  function sync() {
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
        sync();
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
      if (written) sync();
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
        if (inSaveDir(path) || inSaveDir(other)) sync();
        return result;
      };
    }
  }
  // Before main: the folder the game runs in, and the run file's folder.
  //
  // Each change is written back as the file is closed (watchSaveDir), so nothing is left
  // to write when the page is hidden or left. No write-back starts then either: WebKit
  // freezes a page it keeps for Back while IndexedDB work of that page is under way, and
  // the next load of the game then waits behind it for ever.
  //
  // Storage that does not answer (as in some private windows) keeps no player waiting:
  // after STORAGE_PATIENCE_MS the game starts in a folder in memory, and the page says
  // that this time the Hall of Fame will not be kept. A late answer fills the stored
  // folder, which the game no longer uses.
  const STORAGE_PATIENCE_MS = 5000;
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
    let answered = false;
    const patience = setTimeout(() => {
      answered = true;
      FS.mkdir(MEMORY_DIR);
      FS.chdir(MEMORY_DIR);
      status.storage.error = "the browser's storage did not answer";
      status.storage.loaded = true;
      WebNotice.say("The browser's storage does not answer (as in a private window)." + NOT_KEPT);
      WebNotice.arrived('coilrush-storage');
    }, STORAGE_PATIENCE_MS);
    FS.syncfs(true, (error) => {
      if (answered) return;
      answered = true;
      clearTimeout(patience);
      if (error) {
        // Refused (private windows may refuse it): the game runs in memory all the same.
        status.storage.error = String(error);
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

  return { prepare, sync };
})();
