// What the page tells the player besides the picture: the game's text screen and the
// closing notice when the program has ended (with a button to play again), a failure (a
// bad parameter, script or demo, an internal error) instead of a blank canvas, a line in
// the bar below the picture, and loading that takes long.
'use strict';

var WebNotice = (function () {
  const status = WebStatus;
  // Play and replays keep the bar's room all along (shell.html, body.bar); a script run
  // shows the picture alone.
  if (status.mode !== 'script') document.body.classList.add('bar');

  // --- the line in the bar ----------------------------------------------------------------
  function say(text) {
    const line = document.getElementById('say');
    if (line) line.textContent = text;
  }
  if (status.mode === 'demo') {
    say('Watching a replay: it plays by itself, your keys do nothing until it ends.');
  }

  // A button that starts a fresh game: the page's own address without the replay or the
  // run it was given.
  function playButton(label) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.addEventListener('click', () => {
      if (status.mode === 'play') window.location.reload();
      else window.location.assign(WebParams.pageAddress());
    });
    return button;
  }

  // --- failures -----------------------------------------------------------------------------
  // A replay link that cannot be played offers the game instead: the player came to play.
  function fail(text) {
    if (status.state === 'failed') return;
    status.state = 'failed';
    status.message = text;
    const box = document.getElementById('message');
    if (box) {
      box.textContent = text;
      if (WebParams.demoInLink) box.append(playButton('Play the game instead'));
    }
    document.body.classList.add('failed');
    say('');
  }

  // --- the text screen ----------------------------------------------------------------------
  // What the program prints. A clear-screen sequence drops what was there, as the terminal
  // would.
  let lines = [];
  function print(text) {
    const clear = text.lastIndexOf('\x1b[2J');
    if (clear >= 0) {
      lines = [];
      text = text.slice(clear + 4);
    }
    text = text.replace(/\x1b\[[0-9;]*[A-Za-z]/g, '');
    lines.push(text);
    status.notice = lines.join('\n');
    if (status.state === 'ended') show();
  }
  function show() {
    const box = document.getElementById('notice');
    if (box) box.textContent = status.notice;
  }

  // The program ended: the closing notice, and in the bar a button for a fresh game
  // (after a replay, the player's own game, not the replay again).
  function ended(code) {
    status.exitCode = code;
    if (status.state === 'failed') return;
    status.state = 'ended';
    show();
    document.body.classList.add('ended');
    if (status.mode === 'script') return;
    say('');
    const bar = document.getElementById('bar');
    if (bar) bar.prepend(playButton(status.mode === 'play' ? 'Play again' : 'Play it yourself'));
  }

  // --- loading ------------------------------------------------------------------------------
  // What the page waits for before the game starts, each a run dependency of Emscripten's
  // runtime, with what the player is told of it when loading takes long.
  const SLOW_MS = 4000;
  const waits = new Map();
  function waitFor(name, what) {
    waits.set(name, what);
    addRunDependency(name);
  }
  function arrived(name) {
    if (!waits.delete(name)) return;
    removeRunDependency(name);
  }
  function sayLoading() {
    const slow = status.state === 'loading';
    document.body.classList.toggle('slow', slow);
    if (!slow) return;
    const what = [...new Set(waits.values())];
    const line = document.getElementById('loading');
    if (line) {
      line.textContent = 'COILRUSH is still loading: ' +
        (what.length > 0 ? 'waiting for ' + what.join(' and ') : 'the game itself') + '\u2026';
    }
    setTimeout(sayLoading, 1000);
  }
  setTimeout(sayLoading, SLOW_MS);
  function running() {
    if (status.state === 'loading') status.state = 'running';
    document.body.classList.remove('slow');
  }

  return { fail, print, ended, say, waitFor, arrived, running };
})();
