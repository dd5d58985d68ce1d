// The game's pace in real time. Between two steps the C++ host waits until the page clock
// reaches the next step's time (PageWaitUntil), and that wait ends in a display frame: a
// frame runs the steps due by then and shows their picture in the same frame, so the page
// wakes once a frame while the game moves, instead of once a step on a timer and again for
// the frame. Waits of several frames sleep on a timer until shortly before; a hidden page,
// which gets no frames, wakes on timers alone.
'use strict';

var WebPace = (function () {
  const FRAME_MS = 1000 / 60;
  const LATE_MS = 100;
  const wait = { due: 0, resolve: null, frame: 0, timer: 0 };

  function until(dueMs) {
    // What the game presented before this wait goes on the canvas now: in a frame, it
    // shows in this one.
    WebScreen.show();
    return new Promise((resolve) => {
      wait.due = dueMs;
      wait.resolve = resolve;
      schedule();
    });
  }
  function schedule() {
    const ahead = wait.due - performance.now();
    if (ahead <= 0 && document.hidden) {
      end();
    } else if (document.hidden) {
      wait.timer = setTimeout(end, ahead);
    } else if (ahead > 3 * FRAME_MS) {
      wait.timer = setTimeout(() => {
        wait.timer = 0;
        schedule();
      }, ahead - 2 * FRAME_MS);
    } else {
      wait.frame = requestAnimationFrame(frame);
      // A page may get no frames without being hidden (a tab in the background that a tool
      // keeps "visible"): then the step comes a little late, on a timer.
      wait.timer = setTimeout(end, ahead + LATE_MS);
    }
  }
  function frame() {
    wait.frame = 0;
    if (performance.now() >= wait.due) {
      end();
    } else {
      cancel();
      schedule();
    }
  }
  function cancel() {
    if (wait.frame) cancelAnimationFrame(wait.frame);
    if (wait.timer) clearTimeout(wait.timer);
    wait.frame = 0;
    wait.timer = 0;
  }
  function end() {
    const resolve = wait.resolve;
    cancel();
    wait.resolve = null;
    if (resolve) resolve();
  }
  // Hidden, the page gets no frames; shown again, it does.
  document.addEventListener('visibilitychange', () => {
    if (!wait.resolve) return;
    cancel();
    schedule();
  });

  return { until };
})();
