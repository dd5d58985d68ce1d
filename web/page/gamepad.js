// Game pads in the page: the browser's Gamepad API. The C++ host reads the pads at every
// step of the game clock (read) and maps them as the desktop window
// does (src/host/input/gamepad_mapping.h). Pads in the "standard" layout only: in any other the
// buttons mean whatever the pad's maker chose.
//
// Pads send no events for their buttons. While the game only waits for a key over a still
// picture the page may rest until an input event (CoilrushPage.wake ends that rest), so
// while a pad is connected the page looks at the pads once per display frame and wakes
// the game when one of them changed.
//
// Listening has a cost: a page that listens for pads makes Chromium look for them 60
// times a second, pad or none. On a touch device (a phone, a tablet) the page listens
// only once the player asks (Game pad, touch.js). On a desktop it listens from the
// start: a player with a pad alone has nothing else to ask with, and browsers show a pad
// to a page only after one of its buttons was pressed while the page listens.
'use strict';

var WebGamepads = (function () {
  const page = CoilrushPage;
  const status = WebStatus;
  // Per pad, as the C++ side reads it (src/host/web/web_gamepads.cpp): 1 when a standard
  // pad is there (else 0), the values of its 17 buttons, its 4 axes.
  const BUTTONS = 17;
  const AXES = 4;
  const SLOT = 1 + BUTTONS + AXES;
  const MAX_PADS = 8;
  const values = new Float32Array(SLOT * MAX_PADS);

  status.gamepads = 0;  // standard pads connected

  function padList() {
    if (!navigator.getGamepads) return [];
    try {
      return Array.from(navigator.getGamepads() || []);
    } catch (error) {
      return [];  // refused, for example by the embedding page's permissions
    }
  }
  function usable(pad) {
    return pad != null && pad.connected !== false && pad.mapping === 'standard';
  }

  // 0 to 1; a digital button is 0 or 1. (Old browsers gave plain numbers.)
  function buttonValue(button) {
    if (typeof button === 'number') return button;
    if (button && typeof button.value === 'number') return button.value;
    return button && button.pressed ? 1 : 0;
  }

  // The pads' states in slots (a slot per place in the browser's list), or null when no
  // pad is there.
  function read(maxPads) {
    if (status.gamepads === 0) return null;
    const pads = padList();
    const count = Math.min(pads.length, maxPads, MAX_PADS);
    values.fill(0, 0, SLOT * count);
    for (let i = 0; i < count; i++) {
      const pad = pads[i];
      if (!usable(pad)) continue;
      const base = i * SLOT;
      values[base] = 1;
      for (let b = 0; b < BUTTONS && b < pad.buttons.length; b++) {
        values[base + 1 + b] = buttonValue(pad.buttons[b]);
      }
      for (let a = 0; a < AXES && a < pad.axes.length; a++) {
        values[base + 1 + BUTTONS + a] = pad.axes[a];
      }
    }
    return values.subarray(0, SLOT * count);
  }

  // A coarse picture of the pads, to tell whether anything the mapping could notice
  // changed since the last frame.
  function signature(pads) {
    let text = '';
    for (const pad of pads) {
      if (!usable(pad)) {
        text += '-|';
        continue;
      }
      for (const button of pad.buttons) text += Math.round(buttonValue(button) * 20) + ',';
      for (const axis of pad.axes) text += Math.round(axis * 20) + ',';
      text += '|';
    }
    return text;
  }

  let polling = false;
  let last = '';
  function poll() {
    const pads = padList();
    status.gamepads = pads.filter(usable).length;
    const now = signature(pads);
    if (now !== last) {
      last = now;
      page.startAudio();  // browsers that count a pad's press as a gesture let sound start
      if (typeof page.wake === 'function') page.wake();
    }
    if (status.gamepads > 0) {
      window.requestAnimationFrame(poll);
    } else {
      polling = false;
    }
  }
  function connectionChanged() {
    if (status.mode !== 'play') return;  // a script or demo has the keys; nobody reads pads
    status.gamepads = padList().filter(usable).length;
    if (typeof page.wake === 'function') page.wake();
    if (status.gamepads > 0 && !polling) {
      polling = true;
      window.requestAnimationFrame(poll);
    }
  }
  let listening = false;
  status.gamepadsListened = false;
  function listen() {
    if (listening || status.mode !== 'play') return;
    listening = true;
    status.gamepadsListened = true;
    window.addEventListener('gamepadconnected', connectionChanged);
    window.addEventListener('gamepaddisconnected', connectionChanged);
    connectionChanged();  // pads the browser already showed this site
  }
  function start() {
    if (!WebTouch.device) listen();
  }

  return { read, start, listen };
})();
