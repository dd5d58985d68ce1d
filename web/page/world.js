// The world Hall of Fame from the page: the "Daily game" button, and after a game played,
// beside "Share replay", "Send to the world Hall of Fame", which sends the session's demo
// to a coilrush-server (docs/WORLD-HALL-OF-FAME.md) under the name the player gives, signed
// with the player's key, and shows the ranks the server verified.
//
// Where it sends: the page's own site when coilrush-server serves it (under /play/), else
// the address the build wrote into <meta name="coilrush-world"> (tools/web-build,
// COILRUSH_WORLD_URL), which the server must allow (--cors-origin).
//
// The player's key: Ed25519, made by the browser's Web Crypto at the first send and kept
// in an IndexedDB database of its own as the three lines of the game's key file:
//
//   coilrush-key 1
//   public <base64url of the 32-byte public key>
//   secret <base64url of the 32-byte seed>
//
// The same file is what "Download key" gives and "Upload key" takes, and what
// `coilrush --export-key` / `--import-key` write and read. Each submission is signed over
// "coilrush-submission 1\n" NAME "\n" DEMO; the server gives the name to the first key
// that uses it. A browser without Ed25519 sends nothing, not even unsigned (which the
// server takes for a name no key holds): its names could not be its own, the first player
// sending one with a key would hold it, and its next sessions under it would be refused.
'use strict';

var WebWorld = (function () {
  const status = WebStatus;
  const NO_KEYS = "This browser cannot make a player's key, so it cannot send to the world " +
    'Hall of Fame.';
  status.world = {
    daily: null,     // YYYY-MM-DD when this session is the daily game
    address: null,   // the server's address, or null: nowhere to send
    key: null,       // the fingerprint of the player's key, once there is one
    keys: null,      // true or false once known: the browser can make and use a key
    answer: null,    // the server's last answer: {status, body}
    said: '',        // what the dialog says now
  };

  // --- where it sends --------------------------------------------------------------------
  function serverAddress() {
    const page = new URL(window.location.href);
    if (page.pathname.startsWith('/play/')) return page.origin + '/';
    const meta = document.querySelector('meta[name="coilrush-world"]');
    const configured = meta ? meta.getAttribute('content').trim() : '';
    if (configured === '') return null;
    try {
      const url = new URL(configured, page);
      if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
      if (!url.pathname.endsWith('/')) url.pathname += '/';
      url.search = '';
      url.hash = '';
      return url.href;
    } catch (error) {
      return null;
    }
  }
  status.world.address = status.mode === 'play' ? serverAddress() : null;

  // --- base64url without padding, and the key file -----------------------------------------
  function toB64u(bytes) {
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  // Exactly `size` bytes written canonically (43 characters for 32 bytes), or null.
  function fromB64u(text, size) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length !== Math.ceil(size * 4 / 3)) return null;
    let binary;
    try {
      binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    } catch (error) {
      return null;
    }
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return bytes.length === size && toB64u(bytes) === text ? bytes : null;
  }
  function keyFileText(key) {
    return 'coilrush-key 1\npublic ' + toB64u(key.publicBytes) + '\nsecret ' +
      toB64u(key.seed) + '\n';
  }
  // The lines of a key file, or a reason. A file written on another system may end its
  // lines with CR LF; nothing else is allowed.
  function readKeyFile(text) {
    const lines = text.replace(/\r\n/g, '\n').replace(/\n$/, '').split('\n');
    if (lines[0] !== 'coilrush-key 1') return { error: 'it is no COILRUSH key file' };
    if (lines.length !== 3) return { error: 'it does not have the three lines of a key file' };
    const pub = /^public (\S+)$/.exec(lines[1]);
    const secret = /^secret (\S+)$/.exec(lines[2]);
    const publicBytes = pub && fromB64u(pub[1], 32);
    const seed = secret && fromB64u(secret[1], 32);
    if (!publicBytes) return { error: 'its public key is not 32 bytes in base64url' };
    if (!seed) return { error: 'its secret key is not 32 bytes in base64url' };
    return { publicBytes, seed };
  }

  async function fingerprintOf(publicBytes) {
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', publicBytes));
    const hex = Array.from(hash.subarray(0, 4), (b) => b.toString(16).padStart(2, '0')).join('');
    return hex.slice(0, 4) + '-' + hex.slice(4);
  }

  // --- Web Crypto ------------------------------------------------------------------------
  const PROBE = new TextEncoder().encode('coilrush key check');
  // The key ready to sign ({publicBytes, seed, signer, fingerprint}), after checking that
  // the seed gives that public key: a signature it makes holds under the public key.
  async function usableKey(publicBytes, seed) {
    const subtle = crypto.subtle;
    const mismatch = 'its secret key does not give its public key';
    // Some engines check the pair as they import it (a DataError), others only sign.
    const signer = await subtle.importKey('jwk', {
      kty: 'OKP', crv: 'Ed25519', x: toB64u(publicBytes), d: toB64u(seed), ext: true,
    }, { name: 'Ed25519' }, false, ['sign']).catch((error) => {
      throw error && error.name === 'DataError' ? new Error(mismatch) : error;
    });
    const checker = await subtle.importKey('raw', publicBytes, { name: 'Ed25519' }, false,
      ['verify']);
    const signature = await subtle.sign({ name: 'Ed25519' }, signer, PROBE);
    if (!await subtle.verify({ name: 'Ed25519' }, checker, signature, PROBE)) {
      throw new Error(mismatch);
    }
    return { publicBytes, seed, signer, fingerprint: await fingerprintOf(publicBytes) };
  }
  async function newKey() {
    const pair = await crypto.subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify']);
    const jwk = await crypto.subtle.exportKey('jwk', pair.privateKey);
    return usableKey(fromB64u(jwk.x, 32), fromB64u(jwk.d, 32));
  }
  // Whether this browser makes and uses Ed25519 keys (checked once, by making one).
  let keysWork = null;
  function browserHasKeys() {
    if (keysWork === null) {
      keysWork = (async () => {
        if (!window.crypto || !crypto.subtle) return false;
        try {
          await newKey();
          return true;
        } catch (error) {
          return false;
        }
      })().then((works) => {
        status.world.keys = works;
        return works;
      });
    }
    return keysWork;
  }

  // --- the key's store -------------------------------------------------------------------
  const KEY_DB = 'coilrush-keys';
  const PLAYER = 'player';
  const OLD = 'player.old';  // the key an upload replaced
  function openKeys() {
    return new Promise((resolve, reject) => {
      if (typeof indexedDB === 'undefined') throw new Error('this browser has no IndexedDB');
      const opening = indexedDB.open(KEY_DB, 1);
      opening.onupgradeneeded = () => opening.result.createObjectStore('keys');
      opening.onsuccess = () => resolve(opening.result);
      opening.onerror = () => reject(opening.error);
      opening.onblocked = () => reject(new Error('another tab holds the store'));
    });
  }
  // One transaction on the store: work(store) may read and write; resolves with what it
  // returns once the transaction has committed.
  async function keyStore(mode, work) {
    const db = await openKeys();
    try {
      return await new Promise((resolve, reject) => {
        const t = db.transaction('keys', mode);
        let result;
        Promise.resolve(work(t.objectStore('keys'), (value) => { result = value; }))
          .catch(reject);
        t.oncomplete = () => resolve(result);
        t.onabort = () => reject(t.error || new Error('the write was aborted'));
        t.onerror = () => reject(t.error);
      });
    } finally {
      db.close();
    }
  }
  function readKeyText(name) {
    return keyStore('readonly', (store, done) => {
      const request = store.get(name);
      request.onsuccess = () => done(typeof request.result === 'string' ? request.result : null);
    });
  }
  async function keyFromText(text) {
    const read = readKeyFile(text);
    if (read.error) throw new Error(read.error);
    return usableKey(read.publicBytes, read.seed);
  }
  // The player's key: the one kept, else none (`make`: false) or a new one. Two tabs
  // sending for the first time at once keep one key: the first written wins.
  let playerKey = null;
  async function theKey(make) {
    if (playerKey) return playerKey;
    const kept = await readKeyText(PLAYER).catch((error) => {
      throw new Error("the player's key cannot be kept in this browser's storage (" +
        String((error && error.message) || error) + ')');
    });
    if (kept !== null) {
      playerKey = await keyFromText(kept).catch((error) => {
        throw new Error("the player's key kept in this browser cannot be used: " +
          error.message);
      });
    } else if (make) {
      const made = await newKey();
      const text = await keyStore('readwrite', (store, done) => {
        const request = store.get(PLAYER);
        request.onsuccess = () => {
          if (typeof request.result === 'string') {
            done(request.result);
          } else {
            store.put(keyFileText(made), PLAYER);
            done(null);
          }
        };
      });
      playerKey = text === null ? made : await keyFromText(text);
    }
    status.world.key = playerKey ? playerKey.fingerprint : null;
    return playerKey;
  }

  async function signature(key, name, demo) {
    const message = new TextEncoder().encode('coilrush-submission 1\n' + name + '\n' + demo);
    return toB64u(new Uint8Array(await crypto.subtle.sign({ name: 'Ed25519' }, key.signer,
      message)));
  }

  // --- sending ---------------------------------------------------------------------------
  // The Hall of Fame's rule for names, which the server applies too: 1 to 20 printable
  // ASCII characters (blanks at the end are dropped).
  function nameProblem(name) {
    const trimmed = name.replace(/ +$/, '');
    if (trimmed === '') return 'Type the name for the board.';
    if (!/^[\x20-\x7e]*$/.test(name)) {
      return 'A name has only printable ASCII characters (letters, digits, signs, blanks).';
    }
    if (trimmed.length > 20) return 'A name has at most 20 characters.';
    return '';
  }

  function retryText(response) {
    const seconds = parseInt(response.headers.get('Retry-After') || '', 10);
    return seconds > 0 ? ' Try again in ' + seconds + (seconds === 1 ? ' second.' : ' seconds.')
      : ' Try again soon.';
  }

  // The answer in words for the dialog: {text, ok}. Whatever the body holds is only shown
  // as text.
  function describe(response, body, name) {
    const code = response.status;
    const error = body && typeof body.error === 'string' && body.error !== ''
      ? ': ' + body.error : '';
    if (code === 200 || code === 201) {
      const games = body && Array.isArray(body.games) ? body.games : [];
      const lines = [code === 201 ? 'Verified and stored.' : 'This session was sent before; ' +
        'its places now:'];
      for (const game of games) {
        const rank = game.rank || {};
        const places = [];
        if (typeof rank.all === 'number') places.push('place ' + rank.all + ' of all time');
        if (typeof rank.daily === 'number') places.push('place ' + rank.daily + ' of the day');
        lines.push('Game ' + game.game + ': ' + game.points + ' points, level ' + game.level +
          ', ' + (places.length > 0 ? places.join(', ') : 'no place (no points)') + '.');
      }
      if (games.length === 0) lines.push('No game of this session takes a place.');
      return { text: lines.join('\n'), ok: true };
    }
    if (code === 409) {
      return { text: 'The name "' + name + '" belongs to another player\'s key: choose ' +
        'another name (or upload your key, if the name is yours).' };
    }
    if (code === 429) {
      return { text: 'You have sent many sessions in a short time.' + retryText(response) };
    }
    if (code === 503) {
      return { text: 'The world Hall of Fame is busy.' + retryText(response) };
    }
    if (code === 413) {
      return { text: 'This session is too large for the world Hall of Fame' + error + '.' };
    }
    if (code === 400 || code === 422) {
      const differences = Array.isArray(body && body.differences) ? body.differences : [];
      return { text: ['The world Hall of Fame refused this session' + error + '.',
        ...differences.slice(0, 5)].join('\n') };
    }
    return { text: 'The world Hall of Fame answered ' + code + error + '.' };
  }

  async function send(name, demo) {
    const address = status.world.address;
    const key = await theKey(true);
    const submission = { name, demo, key: toB64u(key.publicBytes),
      signature: await signature(key, name, demo) };
    let response;
    try {
      response = await fetch(address + 'api/v1/submissions', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(submission), credentials: 'omit', cache: 'no-store',
      });
    } catch (error) {
      status.world.answer = { status: 0, body: null, request: null };
      return { text: 'The world Hall of Fame at ' + address + ' cannot be reached: check the ' +
        'connection, or try again later.' };
    }
    let body = null;
    try {
      body = await response.json();
    } catch (error) {
      body = null;
    }
    // Tests read what was sent, the demo aside.
    status.world.answer = { status: response.status, body,
      request: { name, key: submission.key, signature: submission.signature } };
    return describe(response, body, name);
  }

  // --- the dialog --------------------------------------------------------------------------
  function element(tag, properties, ...children) {
    const made = Object.assign(document.createElement(tag), properties);
    made.append(...children);
    return made;
  }
  const dialog = element('dialog', { id: 'world' });
  dialog.setAttribute('aria-labelledby', 'world-title');
  const nameField = element('input', { type: 'text', id: 'world-name', maxLength: 40,
    autocomplete: 'nickname', spellcheck: false });
  nameField.setAttribute('autocapitalize', 'characters');
  const sendButton = element('button', { type: 'submit', textContent: 'Send' });
  const closeButton = element('button', { type: 'button', textContent: 'Close' });
  const said = element('p', { className: 'said' });
  said.setAttribute('role', 'status');
  const boardLink = element('a', { textContent: 'See the world Hall of Fame', target: '_blank',
    rel: 'noopener', hidden: true });
  const keyLine = element('p', { className: 'key' });
  const downloadButton = element('button', { type: 'button', textContent: 'Download key' });
  const uploadButton = element('button', { type: 'button', textContent: 'Upload key' });
  const oldButton = element('button', { type: 'button', textContent: 'Download old key',
    hidden: true });
  const upload = element('input', { type: 'file', accept: '.txt,.key,text/plain', hidden: true });
  const form = element('form', { method: 'dialog' },
    element('h2', { id: 'world-title', textContent: 'Send to the world Hall of Fame' }),
    element('label', { htmlFor: 'world-name', textContent: 'Your name for the board' }),
    nameField,
    element('div', { className: 'row' }, sendButton, closeButton),
    said, boardLink,
    element('div', { className: 'keys' }, keyLine,
      element('div', { className: 'row' }, downloadButton, uploadButton, oldButton), upload));
  dialog.append(form);

  function say(text) {
    status.world.said = text;
    said.textContent = text;
  }
  async function showKey() {
    let text;
    try {
      const key = await theKey(false);
      text = key ? "Your player's key: " + key.fingerprint + '. Download it to use it on ' +
        'another device.' : "A player's key is made when you first send; it owns your name.";
      downloadButton.hidden = !key;
    } catch (error) {
      text = error.message.charAt(0).toUpperCase() + error.message.slice(1) + '.';
      downloadButton.hidden = true;
    }
    keyLine.textContent = text;
    oldButton.hidden = (await readKeyText(OLD).catch(() => null)) === null;
  }

  let busy = false;
  async function open() {
    // Enter and Space stay the game's keys.
    worldButton.blur();
    WebReplays.sessionText();
    if (!nameField.value) nameField.value = lastHallOfFameName();
    say('');
    boardLink.hidden = true;
    if (!dialog.open) dialog.showModal();
    nameField.focus();
    const hasKeys = await browserHasKeys();
    sendButton.disabled = !hasKeys;
    uploadButton.disabled = !hasKeys;
    if (!hasKeys) {
      say(NO_KEYS);
      keyLine.textContent = '';
      downloadButton.hidden = true;
      return;
    }
    await showKey().catch(() => {});
  }
  function lastHallOfFameName() {
    for (let i = status.results.length - 1; i >= 0; i--) {
      if (status.results[i].hof && status.results[i].name) return status.results[i].name;
    }
    return '';
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (busy) return;
    const name = nameField.value;
    const problem = nameProblem(name);
    if (problem) {
      say(problem);
      nameField.focus();
      return;
    }
    const demo = WebReplays.sessionText();
    if (!demo) {
      say('There is no session to send.');
      return;
    }
    busy = true;
    sendButton.disabled = true;
    boardLink.hidden = true;
    say('Sending\u2026');
    try {
      const answer = await send(name, demo);
      say(answer.text);
      if (answer.ok) {
        boardLink.href = status.world.address;
        boardLink.hidden = false;
      }
    } catch (error) {
      say('Nothing was sent: ' + String((error && error.message) || error) + '.');
    } finally {
      busy = false;
      sendButton.disabled = false;
      showKey().catch(() => {});
    }
  });
  closeButton.addEventListener('click', () => dialog.close());

  function download(text, name) {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    const link = element('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  downloadButton.addEventListener('click', async () => {
    const text = await readKeyText(PLAYER).catch(() => null);
    if (text === null) return;
    download(text, 'coilrush-key.txt');
    say('Keep this file to yourself: whoever has it can send under your names.');
  });
  oldButton.addEventListener('click', async () => {
    const text = await readKeyText(OLD).catch(() => null);
    if (text !== null) download(text, 'coilrush-key-old.txt');
  });
  uploadButton.addEventListener('click', () => upload.click());
  // A key file from another device or from `coilrush --export-key`. Anything but a good
  // key leaves the key kept as it was; a different key kept before is kept as the old key.
  upload.addEventListener('change', async () => {
    const file = upload.files && upload.files[0];
    upload.value = '';
    if (!file) return;
    let key;
    try {
      if (file.size > 4096) throw new Error('it is no COILRUSH key file');
      key = await keyFromText(await file.text());
    } catch (error) {
      say('This key cannot be used, your key is as it was: ' +
        String((error && error.message) || error) + '.');
      return;
    }
    try {
      const before = await keyStore('readwrite', (store, done) => {
        const request = store.get(PLAYER);
        request.onsuccess = () => {
          const old = typeof request.result === 'string' ? request.result : null;
          const text = keyFileText(key);
          if (old !== null && old !== text) store.put(old, OLD);
          store.put(text, PLAYER);
          done(old !== null && old !== text ? old : null);
        };
      });
      playerKey = key;
      status.world.key = key.fingerprint;
      let text = 'This browser now sends with the key ' + key.fingerprint + '.';
      if (before !== null) {
        const old = await keyFromText(before).catch(() => null);
        text += ' The key it had' + (old ? ' (' + old.fingerprint + ')' : '') +
          ' is kept as the old key: Download old key gives it.';
      }
      say(text);
    } catch (error) {
      say("The key cannot be kept in this browser's storage: " +
        String((error && error.message) || error) + '.');
    }
    await showKey().catch(() => {});
  });

  // --- the buttons in the bar ----------------------------------------------------------------
  // Send goes after Share replay and shows with it. Daily game is a choice made before
  // playing: it shows until a game is played, in a session that is not the daily game
  // (so a phone's bar never needs room for more than three buttons).
  const worldButton = element('button', { type: 'button',
    textContent: 'Send to the world Hall of Fame', hidden: true });
  worldButton.classList.add('world');
  worldButton.addEventListener('click', () => {
    open().catch((error) => say(String((error && error.message) || error)));
  });
  const dailyButton = element('button', { type: 'button', textContent: 'Daily game',
    hidden: true });
  dailyButton.addEventListener('click', () => {
    dailyButton.blur();
    WebReplays.sessionText();
    const url = new URL(WebParams.pageAddress());
    url.search = '?daily';
    window.location.assign(url.href);
  });

  let bar = { shareable: false, underWay: false, over: false };
  function showButtons() {
    worldButton.hidden = !(bar.shareable && status.world.address !== null);
    dailyButton.hidden = status.mode !== 'play' || status.world.daily !== null || bar.underWay ||
      status.results.some((result) => result.played);
  }
  if (status.mode === 'play') {
    WebReplays.shareButton.after(worldButton);
    const place = document.getElementById('bar') || document.body;
    place.append(dailyButton);
    document.body.append(dialog);
    WebReplays.watchBar((shown) => {
      bar = shown;
      showButtons();
    });
  }

  return {
    // PageDaily (web_main.cpp): this session is the daily game of `day`.
    daily(day) {
      status.world.daily = day;
      showButtons();
    },
    // Tests and players' tools.
    readKeyFile, fingerprintOf,
  };
})();
