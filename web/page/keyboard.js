// The keyboard. Keydowns are queued as they come (key, code, modifiers); the C++ side
// turns them into PC keystrokes with the desktop window's own mapping when the game clock
// next moves (src/host/web/web_keys.h). Here only the browser's side is settled: which
// keys it must not act on. The page's other controls (touch.js) queue keys here too.
'use strict';

var WebKeyboard = (function () {
  const status = WebStatus;
  const CURSOR_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End',
    'PageUp', 'PageDown', 'Insert', 'Delete']);
  const GAME_KEYS = new Set(['F1', 'F2', 'F3', 'F4', 'F10', 'Backspace', 'Escape', 'Enter']);
  const QUEUE_LIMIT = 64;
  const KEY_LOG = 64;
  const queue = [];
  status.keys = [];  // the last keystrokes handed to the game: [code, scan, accepted]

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
  function onKeyDown(event) {
    CoilrushPage.startAudio();
    if (event.isComposing || event.metaKey) return;
    // A dialog of the page (world.js) has the keys while it is open.
    if (document.querySelector('dialog[open]')) return;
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
    if (status.mode !== 'play' || queue.length >= QUEUE_LIMIT) return;
    queue.push(entry);
    CoilrushPage.wake();
  }

  // While the game is blocked in a key read, the body has the class key-read, and
  // wants-enter or wants-name for what the read is for (the C++ side tells it from the
  // picture): the controls that give what the game wants stand out then.
  const READS = [null, 'name', 'enter'];  // web_host.cpp, PageWaitingForKey
  status.keyReadFor = null;
  function setKeyRead(reading) {
    const wants = READS[reading] || null;
    status.keyRead = wants !== null;
    if (status.keyReadFor === wants) return;
    status.keyReadFor = wants;
    const classes = document.body.classList;
    classes.toggle('key-read', wants !== null);
    classes.toggle('wants-name', wants === 'name');
    classes.toggle('wants-enter', wants === 'enter');
  }
  function waiting(clock, reading) {
    setKeyRead(reading);
    if (status.interactiveMs === null) status.interactiveMs = performance.now();
    status.keyWaits++;
    status.waitingSince = clock;
    status.clock = clock;
  }
  function taken(code, scan, accepted) {
    setKeyRead(0);
    status.keys.push([code, scan, accepted]);
    if (status.keys.length > KEY_LOG) status.keys.shift();
  }

  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('pointerdown', () => {
    CoilrushPage.startAudio();
    CoilrushPage.wake();
  });

  return {
    queue: queueKey,
    next: () => (queue.length > 0 ? queue.shift() : null),
    pending: () => queue.length,
    waiting,
    taken,
  };
})();
