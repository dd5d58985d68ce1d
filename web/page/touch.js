// On-screen controls for touch screens: a direction pad whose corners are the U-turns,
// the game's other keys, a text field that brings up the system keyboard, and swipes on
// the picture. Every control is a key for the game in KeyboardEvent terms, handed to
// CoilrushPage.queueKey, so it goes through the keyboard's own mapping.
//
// Shown on a touch screen, or always with ?touch=1 (never with ?touch=0). The styles
// and the layout around the picture are in shell.html (body.touch).
//
// Besides the keys: Quit asks for a second tap, so that a thumb on its way to Help does
// not end the game; a short explanation of the U-turns shows until the player puts it
// away (Tips brings it back); and Game pad starts listening for pads, which the page does
// not do by itself on a touch device (gamepad.js).
'use strict';

var WebTouch = (function () {
  const page = CoilrushPage;
  // A touch gives the page its user activation when the finger lifts, not when it lands:
  // sound can start only then.
  window.addEventListener('pointerup', () => page.startAudio());

  const requested = WebParams.get('touch');
  const coarse = window.matchMedia('(pointer: coarse)');
  // A touch screen, or one asked for: the player gets the controls (when playing).
  const device = requested === '1' ||
    (requested !== '0' && (coarse.matches || navigator.maxTouchPoints > 0));
  // A script or demo has the keyboard: there is nothing to press.
  if (page.status.mode !== 'play' || requested === '0') return { device };

  const SHIFT = 1;
  const CTRL = 2;
  const key = (name, code = name, modifiers = 0) => ({ key: name, code, modifiers });
  const KEYS = {
    up: key('ArrowUp'), down: key('ArrowDown'), left: key('ArrowLeft'), right: key('ArrowRight'),
    home: key('Home'), pageUp: key('PageUp'), end: key('End'), pageDown: key('PageDown'),
    ctrlHome: key('Home', 'Home', CTRL), ctrlPageUp: key('PageUp', 'PageUp', CTRL),
    ctrlEnd: key('End', 'End', CTRL), ctrlPageDown: key('PageDown', 'PageDown', CTRL),
    enter: key('Enter'), backspace: key('Backspace'), escape: key('Escape'),
    f1: key('F1'), f2: key('F2'), f3: key('F3'), f4: key('F4'),
    plus: key('+', 'Equal', SHIFT), minus: key('-', 'Minus'),
  };
  const STEP = { up: [0, -1], down: [0, 1], left: [-1, 0], right: [1, 0] };

  // The pad's corners are the U-turns: a corner is a diagonal, and the toggle in the
  // middle says which of its two directions is the side step. Side step across (left or
  // right) gives Home, PgUp, End and PgDn, the turns a snake going up or down needs; side
  // step up or down gives the Ctrl forms, for a snake going left or right.
  const CORNERS = [
    { across: ['left', 'up', KEYS.home], upDown: ['up', 'left', KEYS.ctrlHome] },
    { across: ['right', 'up', KEYS.pageUp], upDown: ['up', 'right', KEYS.ctrlPageUp] },
    { across: ['left', 'down', KEYS.end], upDown: ['down', 'left', KEYS.ctrlEnd] },
    { across: ['right', 'down', KEYS.pageDown], upDown: ['down', 'right', KEYS.ctrlPageDown] },
  ];
  // The other keys: [name, key, the keyboard key written under the name].
  const GAME_KEYS = [
    ['Quit', KEYS.escape, 'Esc'],
    ['Help', KEYS.f1, 'F1'],
    ['Sound', KEYS.f3, 'F3'],
    ['Comments', KEYS.f4, 'F4', 'Com\u00adments'],
    ['Pause', KEYS.f2, 'F2'],
    ['Slower', KEYS.minus, '\u2212'],
    ['Faster', KEYS.plus, '+'],
    ['Enter', KEYS.enter, '\u21b5'],
  ];

  // --- drawing ------------------------------------------------------------------------
  const SVG = 'http://www.w3.org/2000/svg';
  function icon(shapes) {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    for (const shapeEntry of shapes) {
      const shape = document.createElementNS(SVG, shapeEntry[0]);
      const attributes = shapeEntry[1];
      for (const name of Object.keys(attributes)) shape.setAttribute(name, attributes[name]);
      svg.append(shape);
    }
    return svg;
  }
  const points = (list) => list.map(([x, y]) => `${x},${y}`).join(' ');
  function arrowHead(x, y, [dx, dy], size) {
    return ['polyline', { points: points([[x - size * (dx + dy), y - size * (dy - dx)], [x, y],
      [x - size * (dx - dy), y - size * (dy + dx)]]) }];
  }
  function directionIcon(direction) {
    const [dx, dy] = STEP[direction];
    const tip = [12 + 7 * dx, 12 + 7 * dy];
    const back = [[12 - 5 * dx + 7 * dy, 12 - 5 * dy - 7 * dx],
      [12 - 5 * dx - 7 * dy, 12 - 5 * dy + 7 * dx]];
    return icon([['polygon', { class: 'solid', points: points([tip, ...back]) }]]);
  }
  // A short side step, then the long way on, with the arrow at its end.
  function uTurnIcon(side, final) {
    const [sx, sy] = STEP[side];
    const [fx, fy] = STEP[final];
    const x0 = 12 - (6 * sx + 12 * fx) / 2;
    const y0 = 12 - (6 * sy + 12 * fy) / 2;
    const x1 = x0 + 6 * sx;
    const y1 = y0 + 6 * sy;
    const x2 = x1 + 12 * fx;
    const y2 = y1 + 12 * fy;
    return icon([['polyline', { points: points([[x0, y0], [x1, y1], [x2, y2]]) }],
      arrowHead(x2, y2, [fx, fy], 4)]);
  }
  function sideStepIcon(vertical) {
    const dx = vertical ? 0 : 1;
    const dy = vertical ? 1 : 0;
    const x = 8 * dx;
    const y = 8 * dy;
    return icon([['polyline', { points: points([[12 - x, 12 - y], [12 + x, 12 + y]]) }],
      arrowHead(12 + x, 12 + y, [dx, dy], 4), arrowHead(12 - x, 12 - y, [-dx, -dy], 4)]);
  }

  // --- pressing -----------------------------------------------------------------------
  // A press acts when the finger lands, once however long it stays; each finger is its
  // own pointer, so several buttons work at once. A click alone (a screen reader, switch
  // access) presses too; the click that follows a touch does not press again.
  const CLICK_AFTER_PRESS_MS = 1500;
  function onPress(button, press) {
    let pressedAt = -Infinity;
    button.addEventListener('pointerdown', (event) => {
      if (event.button > 0) return;
      event.preventDefault();  // keeps the focus (and the system keyboard) where it is
      button.classList.add('down');
      pressedAt = event.timeStamp;
      press();
    });
    const release = () => button.classList.remove('down');
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      button.addEventListener(type, release);
    }
    button.addEventListener('click', (event) => {
      if (event.timeStamp - pressedAt < CLICK_AFTER_PRESS_MS) return;
      press();
    });
  }
  function makeButton(name, className) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = className;
    button.setAttribute('aria-label', name);
    // The keyboard has the real keys; Tab and Enter on these buttons would press twice.
    button.tabIndex = -1;
    return button;
  }
  // Quit is pressed twice: the first tap asks (the button says so for a few seconds),
  // the second quits. Any other control in between takes the question back.
  const QUIT_CONFIRM_MS = 3000;
  let quitAsked = null;  // the Quit button while it asks
  function takeBackQuit() {
    if (quitAsked === null) return;
    const button = quitAsked;
    quitAsked = null;
    clearTimeout(button.quitTimer);
    button.classList.remove('asking');
    button.querySelector('.hint').textContent = 'Esc';
    button.removeAttribute('aria-description');
  }
  function pressQuit(button) {
    if (quitAsked === button) {
      takeBackQuit();
      page.queueKey(KEYS.escape);
      return;
    }
    takeBackQuit();
    quitAsked = button;
    button.classList.add('asking');
    button.querySelector('.hint').textContent = 'tap again';
    button.setAttribute('aria-description', 'Press again to quit');
    button.quitTimer = setTimeout(takeBackQuit, QUIT_CONFIRM_MS);
  }
  function keyButton(name, entry, className) {
    const button = makeButton(name, className);
    onPress(button, () => {
      if (entry === KEYS.escape) {
        pressQuit(button);
        return;
      }
      takeBackQuit();
      page.queueKey(entry);
    });
    return button;
  }

  // --- the direction pad --------------------------------------------------------------
  const pad = document.createElement('div');
  pad.id = 'pad';
  pad.setAttribute('role', 'group');
  pad.setAttribute('aria-label', 'Steering');
  let upDown = false;  // the side step of the U-turns is up or down, not across
  const corners = CORNERS.map((corner) => {
    const button = makeButton('', 'u-turn');
    onPress(button, () => {
      takeBackQuit();
      page.queueKey((upDown ? corner.upDown : corner.across)[2]);
    });
    return { button, corner };
  });
  const sideStep = makeButton('Vertical side step', 'side-step');
  function showSideStep() {
    sideStep.setAttribute('aria-pressed', String(upDown));
    sideStep.replaceChildren(sideStepIcon(upDown));
    for (const place of corners) {
      const button = place.button;
      const turn = upDown ? place.corner.upDown : place.corner.across;
      const side = turn[0];
      const final = turn[1];
      button.setAttribute('aria-label', `U-turn: ${side}, then ${final}`);
      button.replaceChildren(uTurnIcon(side, final));
    }
  }
  onPress(sideStep, () => {
    upDown = !upDown;
    showSideStep();
  });
  const arrow = (name, direction) => {
    const button = keyButton(name, KEYS[direction], 'direction');
    button.append(directionIcon(direction));
    return button;
  };
  pad.append(corners[0].button, arrow('Up', 'up'), corners[1].button,
    arrow('Left', 'left'), sideStep, arrow('Right', 'right'),
    corners[2].button, arrow('Down', 'down'), corners[3].button);
  showSideStep();

  // --- the game's other keys and the system keyboard ----------------------------------
  const keys = document.createElement('div');
  keys.id = 'keys';
  keys.setAttribute('role', 'group');
  keys.setAttribute('aria-label', 'Game keys');
  // Game pads are listened for only once the player asks: listening makes some browsers
  // look for pads at every display frame, which costs a phone's battery.
  const padButton = makeButton('Game pad', 'key pads');
  padButton.setAttribute('aria-pressed', 'false');
  padButton.innerHTML = '<span class="label">Game pad</span><span class="hint">off</span>';
  onPress(padButton, () => {
    takeBackQuit();
    WebGamepads.listen();
    padButton.setAttribute('aria-pressed', 'true');
    padButton.querySelector('.hint').textContent = 'on';
  });
  const tipsButton = makeButton('Tips', 'key tips');
  tipsButton.innerHTML = '<span class="label">Tips</span><span class="hint">U-turns</span>';
  onPress(tipsButton, () => {
    takeBackQuit();
    showTips(true);
  });
  const typingButton = makeButton('Keyboard', 'key typing');
  typingButton.setAttribute('aria-pressed', 'false');
  typingButton.innerHTML =
    '<span class="label">Key\u00adboard</span><span class="hint">abc</span>';
  for (const gameKey of GAME_KEYS) {
    const name = gameKey[0];
    const entry = gameKey[1];
    const hint = gameKey[2];
    const button = keyButton(name, entry, 'key');
    button.dataset.key = name.toLowerCase();
    const labelText = document.createElement('span');
    labelText.className = 'label';
    // Where a narrow button may break the word (a soft hyphen).
    labelText.textContent = gameKey[3] || name;
    const hintText = document.createElement('span');
    hintText.className = 'hint';
    hintText.textContent = hint;
    button.append(labelText, hintText);
    keys.append(button);
    if (name === 'Pause') keys.insertBefore(typingButton, button);
    if (name === 'Enter') {
      keys.insertBefore(padButton, button);
      keys.insertBefore(tipsButton, button);
    }
  }

  // The system keyboard comes up for a focused text field, and only when the player's
  // own tap focuses it: the field is focused from the button's click. What is typed there
  // goes to the game as keys; the field itself keeps one blank before the caret, so that
  // a Backspace always has something to delete and is always reported.
  const typing = document.createElement('input');
  typing.id = 'typing';
  typing.type = 'text';
  typing.tabIndex = -1;
  typing.setAttribute('aria-label', 'Type keys for the game');
  const TYPING_ATTRIBUTES = { autocomplete: 'off', autocorrect: 'off', autocapitalize: 'off',
    spellcheck: 'false', enterkeyhint: 'done' };
  for (const name of Object.keys(TYPING_ATTRIBUTES)) {
    typing.setAttribute(name, TYPING_ATTRIBUTES[name]);
  }
  const BLANK = ' ';
  let typedSoFar = BLANK;  // the field as the game has been told of it
  function resetTyping() {
    typing.value = BLANK;
    typing.setSelectionRange(BLANK.length, BLANK.length);
    typedSoFar = BLANK;
  }
  // What changed since the game was last told: deletions as Backspaces, then the new
  // characters (a keyboard that composes words changes the end of the field as it goes).
  function sendTyping() {
    const before = Array.from(typedSoFar);
    const now = Array.from(typing.value);
    let same = 0;
    while (same < before.length && same < now.length && before[same] === now[same]) same++;
    for (let i = same; i < before.length; i++) page.queueKey(KEYS.backspace);
    for (const character of now.slice(same)) page.queueKey(key(character, ''));
    typedSoFar = typing.value;
  }
  // A key with a name was sent by the page's keyboard handler already; some system
  // keyboards edit the field all the same.
  let keyedEdit = false;
  typing.addEventListener('input', (event) => {
    if (keyedEdit) typedSoFar = typing.value;
    else sendTyping();
    if (!event.isComposing) resetTyping();
  });
  typing.addEventListener('keyup', () => {
    keyedEdit = false;
  });
  typing.addEventListener('compositionend', () => {
    sendTyping();
    resetTyping();
  });
  // Keys with a name (Enter, Backspace, and every key of a real keyboard) reach the page's
  // keyboard handler as any key does; it keeps them out of the field. Enter ends the typing.
  typing.addEventListener('keydown', (event) => {
    keyedEdit = !event.isComposing && (event.key === 'Backspace' || [...event.key].length === 1);
    if (event.key !== 'Enter') return;
    if (event.isComposing) {
      // The page's handler leaves keys in a composition alone: the word goes first.
      sendTyping();
      page.queueKey(KEYS.enter);
    }
    stopTyping();
  });
  function startTyping() {
    resetTyping();
    typing.focus({ preventScroll: true });
  }
  function stopTyping() {
    typing.blur();
  }
  typing.addEventListener('focus', () => typingButton.setAttribute('aria-pressed', 'true'));
  typing.addEventListener('blur', () => typingButton.setAttribute('aria-pressed', 'false'));
  typingButton.addEventListener('pointerdown', (event) => event.preventDefault());
  typingButton.addEventListener('click', () => {
    takeBackQuit();
    if (document.activeElement === typing) stopTyping();
    else startTyping();
  });

  // --- the explanation of the U-turns ---------------------------------------------------
  // Over the keys (never over the picture or the pad it explains), until the player puts
  // it away; the browser remembers that for the next visit.
  const TIPS_SEEN = 'coilrush-touch-tips-seen';
  const tips = document.createElement('section');
  tips.id = 'tips';
  tips.setAttribute('aria-label', 'Touch controls');
  tips.innerHTML = '<p><b>Corners: U-turns.</b> Each corner of the pad turns the snake round ' +
    'onto the next line: a short side step, then back the way it came.</p>' +
    '<p><b>The middle</b> switches the side step: \u2194 across, for a snake going up or ' +
    'down; \u2195 up or down, for a snake going left or right.</p>' +
    '<p>A swipe on the picture steers too.</p>';
  const gotIt = document.createElement('button');
  gotIt.type = 'button';
  gotIt.textContent = 'Got it';
  tips.append(gotIt);
  function showTips(on) {
    tips.hidden = !on;
    if (on) return;
    try {
      window.localStorage.setItem(TIPS_SEEN, '1');
    } catch (error) {
      // No storage (a private window): shown again at the next visit.
    }
  }
  gotIt.addEventListener('pointerdown', (event) => event.preventDefault());
  gotIt.addEventListener('click', () => showTips(false));
  let tipsSeen = false;
  try {
    tipsSeen = window.localStorage.getItem(TIPS_SEEN) === '1';
  } catch (error) {
    tipsSeen = false;
  }
  tips.hidden = tipsSeen;

  // --- swipes on the picture ----------------------------------------------------------
  // A finger that moves far enough is the arrow key of the way it went; turning without
  // lifting it gives the next arrow. Moving on the same way gives nothing more.
  const SWIPE_PX = 24;
  const stage = document.getElementById('stage');
  const swipes = new Map();  // pointerId -> {x, y, direction}
  function swipeDirection(dx, dy) {
    if (Math.max(Math.abs(dx), Math.abs(dy)) < SWIPE_PX) return null;
    if (Math.abs(dx) > Math.abs(dy)) return dx > 0 ? 'right' : 'left';
    return dy > 0 ? 'down' : 'up';
  }
  if (stage) {
    stage.addEventListener('pointerdown', (event) => {
      if (!shown || (event.pointerType === 'mouse' && event.button !== 0)) return;
      event.preventDefault();
      swipes.set(event.pointerId, { x: event.clientX, y: event.clientY, direction: null });
    });
    stage.addEventListener('pointermove', (event) => {
      const swipe = swipes.get(event.pointerId);
      if (!swipe) return;
      const direction = swipeDirection(event.clientX - swipe.x, event.clientY - swipe.y);
      if (direction === null) return;
      if (direction !== swipe.direction) page.queueKey(KEYS[direction]);
      swipes.set(event.pointerId, { x: event.clientX, y: event.clientY, direction });
    });
    for (const type of ['pointerup', 'pointercancel']) {
      stage.addEventListener(type, (event) => swipes.delete(event.pointerId));
    }
  }

  // --- when the controls are shown ----------------------------------------------------
  // On a touch screen, and on request. A real keyboard used on a machine whose pointer is
  // not a touch screen takes them away (the picture gets the room); a touch brings them
  // back.
  let shown = false;
  function show(on) {
    shown = on;
    document.body.classList.toggle('touch', on);
    if (!on) stopTyping();
  }
  document.body.append(pad, keys, tips, typing);
  show(device);
  window.addEventListener('keydown', (event) => {
    if (shown && event.isTrusted && event.target !== typing && !coarse.matches) show(false);
  }, true);
  window.addEventListener('pointerdown', (event) => {
    if (!shown && event.pointerType === 'touch') show(true);
  }, true);

  // While playing, a long press opens no menu, and nothing is selected, scrolled or zoomed;
  // a dialog of the page (world.js) scrolls and takes a long press on its field as usual.
  const playing = (event) => shown && !document.body.classList.contains('ended') &&
    !document.body.classList.contains('failed') &&
    !(event.target instanceof Element && event.target.closest('dialog'));
  document.addEventListener('contextmenu', (event) => {
    if (playing(event)) event.preventDefault();
  });
  for (const type of ['touchmove', 'gesturestart']) {
    document.addEventListener(type, (event) => {
      if (playing(event) && event.cancelable) event.preventDefault();
    }, { passive: false });
  }

  return { device };
})();
