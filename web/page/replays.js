// Replays in the page. The C++ host records every session of play with the window's own
// session recorder (src/host/web/web_replays.h); what it hands over is kept here, in an
// IndexedDB database of its own. Between games, and when the session has ended, a "Share
// replay" button puts on the clipboard a link to this page whose fragment carries the
// session's demo: packed with the browser's CompressionStream('deflate') and written in
// base64url without padding, as `coilrush --replay-link` writes it
// (src/host/replay/replay_link.h). Opening such a link plays the demo as ?demo= does: the C++
// side reads the link with the native program's own code, and only the unpacking of its
// zlib stream is done here, by the browser. No server ever sees the demo.
//
// The store: 'sessions' holds {id, name} per session, its name that of the window's
// replay file (2026-12-20_14-03-11_1104pts_hof.txt); 'parts' holds the session's text as
// handed over, under [id, n], one whole part once the session is over. The C++ side
// chooses the names and which sessions retention removes.
'use strict';

var WebReplays = (function () {
  const status = WebStatus;
  const DB_NAME = 'coilrush-replays';
  const DB_VERSION = 1;

  status.results = [];  // each game's result as it settled: {game, points, level, rats,
  //                       length, end, hof, picture}, as `coilrush --verify` prints them,
  //                       and played: the snake left its start
  status.gameUnderWay = false;
  status.picture = null;  // the hash of the picture when the program ended
  // The session kept: its name, the store's writes under way, what went wrong, the link.
  // (No destructuring here: this Emscripten's optimiser drops such declarations.)
  status.replay = { name: '', pending: 0, error: '', link: '' };

  // --- the store ----------------------------------------------------------------------
  const store = { db: null, ids: new Map() };  // ids: the stored sessions' ids by name
  let current = null;  // {id, name, text, parts, storing, over}

  function asPromise(request) {
    return new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }
  function partsOf(id) {
    return IDBKeyRange.bound([id, 0], [id, Infinity]);
  }
  function openStore() {
    return new Promise((resolve, reject) => {
      if (typeof indexedDB === 'undefined') throw new Error('this browser has no IndexedDB');
      const opening = indexedDB.open(DB_NAME, DB_VERSION);
      opening.onupgradeneeded = () => {
        opening.result.createObjectStore('sessions', { keyPath: 'id' });
        opening.result.createObjectStore('parts');
      };
      opening.onsuccess = () => resolve(opening.result);
      opening.onerror = () => reject(opening.error);
    });
  }
  // Before the game starts: the names of the sessions kept, for naming and retention.
  async function loadStore() {
    try {
      const db = await openStore();
      const sessions = await asPromise(db.transaction('sessions').objectStore('sessions').getAll());
      for (const session of sessions) store.ids.set(session.name, session.id);
      store.db = db;
    } catch (error) {
      storageFailed(error);
    }
  }
  function storageFailed(error) {
    if (status.replay.error) return;
    const what = current ? 'the replay ' + current.name : 'replays';
    status.replay.error = String((error && error.message) || error || 'unknown error');
    // As the window says it: one line, and play goes on. The session can still be shared.
    console.error('coilrush: cannot keep ' + what + " in the browser's storage: " +
      status.replay.error + '; the rest of this session is not kept');
    if (current) current.storing = false;
  }
  // One transaction. A failure stops storing the session: its parts would have a gap.
  function change(names, work) {
    if (!store.db || (current && !current.storing)) return;
    let transaction;
    try {
      transaction = store.db.transaction(names, 'readwrite');
      work(transaction);
    } catch (error) {
      storageFailed(error);
      return;
    }
    status.replay.pending++;
    const done = () => { status.replay.pending--; };
    transaction.oncomplete = done;
    transaction.onabort = () => {
      done();
      storageFailed(transaction.error || 'the write was aborted');
    };
    // Sent now: the page may be on its way out (pagehide).
    if (transaction.commit) transaction.commit();
  }

  function newId() {
    if (window.crypto && crypto.randomUUID) return crypto.randomUUID();
    return Date.now().toString(36) + '-' + Math.random().toString(36).slice(2);
  }

  // What the C++ sink calls.
  function names() {
    return Array.from(store.ids.keys());
  }
  function begin(name) {
    const id = newId();
    current = { id: id, name: name, text: '', parts: 0, storing: store.db !== null, over: false };
    store.ids.set(name, id);
    status.replay.name = name;
    change(['sessions'], (t) => t.objectStore('sessions').put({ id: id, name: name }));
  }
  function append(text) {
    if (!current) return;
    current.text += text;
    const key = [current.id, current.parts++];
    change(['parts'], (t) => t.objectStore('parts').put(text, key));
  }
  function rename(name) {
    if (!current) return;
    store.ids.delete(current.name);
    store.ids.set(name, current.id);
    current.name = name;
    status.replay.name = name;
    const id = current.id;
    change(['sessions'], (t) => t.objectStore('sessions').put({ id: id, name: name }));
  }
  function remove(name) {
    const id = store.ids.get(name);
    if (id === undefined) return;
    store.ids.delete(name);
    change(['sessions', 'parts'], (t) => {
      t.objectStore('sessions').delete(id);
      t.objectStore('parts').delete(partsOf(id));
    });
  }
  // The session is over: its text is kept as one part from now on.
  function finish(whole) {
    if (!current) return;
    current.text = whole;
    current.over = true;
    const id = current.id;
    const name = current.name;
    change(['sessions', 'parts'], (t) => {
      const parts = t.objectStore('parts');
      parts.delete(partsOf(id));
      parts.put(whole, [id, 0]);
      t.objectStore('sessions').put({ id: id, name: name, complete: true });
    });
  }

  // Every session kept, read back from the store, oldest first: [{name, text, complete}].
  async function stored() {
    const db = store.db || await openStore();
    const t = db.transaction(['sessions', 'parts']);
    const sessions = await asPromise(t.objectStore('sessions').getAll());
    const kept = await Promise.all(sessions.map(async (session) => ({
      name: session.name,
      complete: session.complete === true,
      text: (await asPromise(t.objectStore('parts').getAll(partsOf(session.id)))).join(''),
    })));
    // By start, then serial: "..._14-03-11-1_..." started after "..._14-03-11_...".
    const order = (name) => {
      const parts = /^(.{19})(?:-(\d+))?_/.exec(name);
      return parts ? parts[1] + String(parts[2] || 0).padStart(4, '0') : name;
    };
    return kept.sort((a, b) => (order(a.name) < order(b.name) ? -1 : 1));
  }

  // What the recorder holds goes to the store now; it runs no wait of the game's.
  function keepNow() {
    if (status.mode !== 'play' || status.state !== 'running') return;
    WebCpp.keepReplay();
  }

  // Before main: the names of the sessions kept. Storage that does not answer keeps the
  // game waiting no longer than the Hall of Fame's does (storage.js); the session is then
  // not kept, and a late answer is not used.
  const STORAGE_PATIENCE_MS = 5000;
  let gaveUp = false;
  function load() {
    if (status.mode !== 'play') return;
    WebNotice.waitFor('coilrush-replays', "the browser's storage");
    const patience = setTimeout(() => {
      gaveUp = true;
      storageFailed("the browser's storage did not answer");
      WebNotice.arrived('coilrush-replays');
    }, STORAGE_PATIENCE_MS);
    loadStore().finally(() => {
      clearTimeout(patience);
      if (gaveUp && store.db) {
        store.db.close();
        store.db = null;
      }
      WebNotice.arrived('coilrush-replays');
    });
  }
  if (status.mode === 'play') {
    // The page may be closed, reloaded or frozen in the background without another step.
    window.addEventListener('pagehide', keepNow);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') keepNow();
    });
  }

  // --- links --------------------------------------------------------------------------
  function base64url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 8192) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  async function linkOf(text) {
    const packed = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate'));
    const data = base64url(new Uint8Array(await new Response(packed).arrayBuffer()));
    const tooLong = WebCpp.linkTooLong(data.length);
    if (tooLong !== '') throw new Error('This session ' + tooLong + '.');
    // The page's own address: the link plays the demo's own seed and date.
    return WebParams.pageAddress() + '#demo=' + data;
  }

  // The zlib stream of a replay link unpacked, for the C++ side, which reads the link and
  // says what is wrong with it (src/host/web/web_link.cpp). kind: LinkUnpack's values in
  // src/host/replay/replay_link.h.
  const UNPACK = { whole: 0, tooLarge: 1, cutShort: 2, damaged: 3 };
  let unpacked = null;
  async function unpack(packed, limit) {
    unpacked = null;
    // All the data goes in with one write: an error while it is taken is damage; one at
    // the close, where the stream must be complete, is a link cut short.
    const unpacking = new DecompressionStream('deflate');
    const writer = unpacking.writable.getWriter();
    const reader = unpacking.readable.getReader();
    let allTaken = false;
    writer.write(packed).then(() => {
      allTaken = true;
      return writer.close();
    }).catch(() => {});
    const chunks = [];
    let size = 0;
    for (;;) {
      let next;
      try {
        next = await reader.read();
      } catch (error) {
        return { kind: allTaken ? UNPACK.cutShort : UNPACK.damaged, size: 0 };
      }
      if (next.done) break;
      size += next.value.length;
      if (size > limit) {
        reader.cancel().catch(() => {});
        return { kind: UNPACK.tooLarge, size: 0 };
      }
      chunks.push(next.value);
    }
    unpacked = chunks;
    return { kind: UNPACK.whole, size };
  }
  function takeUnpacked(address) {
    let at = address;
    for (const chunk of unpacked || []) {
      HEAPU8.set(chunk, at);
      at += chunk.length;
    }
    unpacked = null;
  }

  // A link opened while this page is open changes only the fragment: load it anew, so the
  // demo it carries is played (and leaving a replay for the game itself plays again).
  window.addEventListener('hashchange', (event) => {
    const linked = (url) => /(?:^#|&)demo=/.test(new URL(url).hash);
    if (linked(event.newURL) || linked(event.oldURL)) window.location.reload();
  });

  // --- the Share replay button --------------------------------------------------------
  // In the bar below the picture (shell.html), shown between games and once the session
  // has ended, when a game was played. The bar keeps its room all along, so the picture
  // does not move when the button comes.
  const bar = document.getElementById('bar') || document.body;
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = 'Share replay';
  button.hidden = true;
  const field = document.createElement('input');
  field.type = 'text';
  field.readOnly = true;
  field.hidden = true;
  field.tabIndex = -1;
  field.setAttribute('aria-label', 'Replay link');
  field.spellcheck = false;
  const note = document.createElement('span');
  note.setAttribute('role', 'status');
  bar.append(button, field, note);

  let sessionOver = false;
  // The buttons of the world Hall of Fame (world.js) follow this one.
  const barWatchers = [];
  function showBar() {
    const shown = status.mode === 'play' && current !== null &&
      status.results.some((result) => result.played) && (sessionOver || !status.gameUnderWay);
    button.hidden = !shown;
    for (const watch of barWatchers) {
      watch({ shareable: shown, underWay: status.gameUnderWay, over: sessionOver });
    }
    if (!shown) {
      // The next time it shows, the link is made anew: the session has gone on.
      field.hidden = true;
      field.value = '';
      note.textContent = '';
    }
  }

  async function share() {
    // Enter and Space stay the game's keys.
    button.blur();
    if (!current) return;
    keepNow();
    note.textContent = 'Making the link\u2026';
    let link;
    try {
      link = await linkOf(current.text);
    } catch (error) {
      note.textContent = error.message;
      return;
    }
    status.replay.link = link;
    field.value = link;
    field.hidden = false;
    try {
      await navigator.clipboard.writeText(link);
      note.textContent = 'Link copied.';
    } catch (error) {
      // Refused (no permission, no secure context): the player copies it from the field.
      note.textContent = 'Copy the link from the field.';
      field.focus({ preventScroll: true });
      field.select();
    }
  }
  button.addEventListener('click', share);
  field.addEventListener('focus', () => field.select());
  // The field's own menu (copy) stays, also where touch play keeps menus away.
  field.addEventListener('contextmenu', (event) => event.stopPropagation());

  return {
    load,
    // The C++ sink (src/host/web/web_replays.cpp).
    names, begin, append, rename, remove, finish,
    // What the C++ host tells of the games.
    settled(result) {
      status.results.push(result);
      showBar();
    },
    underWay(flag) {
      status.gameUnderWay = flag;
      showBar();
    },
    ended(picture) {
      status.picture = picture;
      sessionOver = true;
      showBar();
    },
    // The C++ side reading a replay link (web_link.cpp).
    unpack, takeUnpacked,
    // Tests and players' tools.
    linkOf, stored,
    // The world Hall of Fame (world.js): its buttons go after Share replay and show with
    // it; the session's demo as it stands, what the recorder holds included.
    shareButton: button,
    watchBar(watch) {
      barWatchers.push(watch);
      showBar();
    },
    sessionText() {
      keepNow();
      return current ? current.text : '';
    },
  };
})();
