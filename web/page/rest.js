// Resting over a still picture. While the game only polls for a key over a picture that
// no longer changes, the C++ host waits on a promise instead of ticking: no timers, no
// frames, until input comes. Every input of the page calls wake(); one that comes while
// the game is busy is kept for its next rest, which then ends at once.
'use strict';

var WebRest = (function () {
  const status = WebStatus;
  const rest = { resolve: null, timer: 0, woken: false };
  status.resting = false;  // the game waits for input and the page does nothing
  status.rests = 0;        // how many times it began to

  function waitForInput(ms) {
    if (rest.woken || WebKeyboard.pending() > 0) {
      rest.woken = false;
      return Promise.resolve();
    }
    status.resting = true;
    status.rests++;
    return new Promise((resolve) => {
      rest.resolve = resolve;
      // A long safety net: the game then polls once and rests again.
      rest.timer = setTimeout(wake, ms);
    });
  }
  function wake() {
    const resolve = rest.resolve;
    if (resolve === null) {
      rest.woken = true;
      return;
    }
    rest.resolve = null;
    clearTimeout(rest.timer);
    status.resting = false;
    resolve();
  }

  return { waitForInput, wake };
})();
