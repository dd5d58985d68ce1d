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
    addRunDependency('coilrush-storage');
    FS.syncfs(true, (error) => {
      // Without storage (private windows may refuse it) the game still runs, in memory.
      if (error) status.storage.error = String(error);
      else status.storage.persistent = true;
      status.storage.loaded = true;
      watchSaveDir();
      removeRunDependency('coilrush-storage');
    });
    window.addEventListener('pagehide', sync);
  }

  return { prepare, sync };
})();
