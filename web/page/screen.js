// The picture. The C++ host keeps it as canvas pixels in its own memory and says which
// rectangles of it changed. Once a display frame at most, those go onto the shown canvas,
// which is the picture's own 640 x 350 pixels; the browser's compositor enlarges it into
// the 4:3 box by whole screen pixels (square-looking EGA pixels, 1.37 times as tall as
// wide), so every edge stays sharp and within half a screen pixel of where it belongs.
// Nothing is drawn while nothing changes.
//
// A canvas of the picture's own size is the cheapest a browser can show: one that
// composites without a GPU copies each canvas that changed, whole, at every frame, and a
// canvas enlarged by the page costs that copy several times over.
'use strict';

var WebScreen = (function () {
  const status = WebStatus;
  const WIDTH = 640;
  const HEIGHT = 350;
  const MAX_CHANGES = 16;
  const screen = {
    canvas: null, context: null, pixels: 0, image: null, box: null, changes: [], queued: false,
    frame: 0,
  };

  function setUp() {
    screen.canvas = document.getElementById('screen');
    if (!screen.canvas) return false;
    screen.canvas.width = WIDTH;
    screen.canvas.height = HEIGHT;
    screen.canvas.style.imageRendering = 'pixelated';
    screen.context = screen.canvas.getContext('2d', { alpha: false });
    screen.context.fillRect(0, 0, WIDTH, HEIGHT);
    // The stage may change size without the window doing so (controls shown or hidden).
    window.addEventListener('resize', layout);
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(layout).observe(stageElement());
    layout();
    return true;
  }
  function stageElement() {
    return document.getElementById('stage') || screen.canvas;
  }

  // The largest 4:3 box in the stage, in the middle, in device pixels: the letterbox the
  // desktop window computes as well (PictureRect in src/host/sdl/sdl_scaler.cpp).
  function fourByThree(width, height) {
    let boxWidth = width;
    let boxHeight = Math.round((width * 3) / 4);
    if (boxHeight > height) {
      boxHeight = height;
      boxWidth = Math.round((height * 4) / 3);
    }
    return {
      x: Math.floor((width - boxWidth) / 2), y: Math.floor((height - boxHeight) / 2),
      width: boxWidth, height: boxHeight,
    };
  }
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const stage = stageElement();
    const b = fourByThree(Math.max(1, Math.round(stage.clientWidth * ratio)),
      Math.max(1, Math.round(stage.clientHeight * ratio)));
    screen.box = b;
    const style = screen.canvas.style;
    style.left = b.x / ratio + 'px';
    style.top = b.y / ratio + 'px';
    style.width = b.width / ratio + 'px';
    style.height = b.height / ratio + 'px';
  }

  // The C++ host's picture: WIDTH * HEIGHT canvas pixels at this address of its memory.
  function useBuffer(address) {
    screen.pixels = address;
    screen.image = null;
  }
  function heapImage() {
    // A grown memory is a new buffer: the old view is then empty.
    if (!screen.image || screen.image.data.buffer !== HEAPU8.buffer) {
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, screen.pixels, WIDTH * HEIGHT * 4);
      screen.image = new ImageData(bytes, WIDTH, HEIGHT);
    }
    return screen.image;
  }
  // Part of the host's picture changed: shown at the next display frame. Rectangles that
  // touch are joined; too many become one.
  function changed(x, y, w, h) {
    let rect = { x0: x, y0: y, x1: x + w, y1: y + h };
    const list = screen.changes;
    for (let i = list.length - 1; i >= 0; i--) {
      const other = list[i];
      if (other.x0 <= rect.x1 && rect.x0 <= other.x1 &&
          other.y0 <= rect.y1 && rect.y0 <= other.y1) {
        rect = {
          x0: Math.min(rect.x0, other.x0), y0: Math.min(rect.y0, other.y0),
          x1: Math.max(rect.x1, other.x1), y1: Math.max(rect.y1, other.y1),
        };
        list.splice(i, 1);
        i = list.length;  // the joined one may now touch others
      }
    }
    list.push(rect);
    if (list.length > MAX_CHANGES) {
      const all = list.reduce((a, r) => ({
        x0: Math.min(a.x0, r.x0), y0: Math.min(a.y0, r.y0),
        x1: Math.max(a.x1, r.x1), y1: Math.max(a.y1, r.y1),
      }));
      list.length = 0;
      list.push(all);
    }
    if (!screen.queued && screen.canvas) {
      screen.queued = true;
      screen.frame = window.requestAnimationFrame(show);
    }
  }
  // The changed rectangles onto the canvas: at the display frame, or before the game's pace
  // (pace.js) waits for one, so that they show in it.
  function show() {
    if (screen.queued) window.cancelAnimationFrame(screen.frame);
    screen.queued = false;
    const list = screen.changes;
    screen.changes = [];
    if (list.length === 0 || !screen.pixels) return;
    const image = heapImage();
    for (const r of list) {
      screen.context.putImageData(image, 0, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
  }

  // The picture shown, read back from the canvas, as palette indices (for tests).
  const PALETTE = [
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  ];
  status.frame = function () {
    show();
    const data = screen.context.getImageData(0, 0, WIDTH, HEIGHT).data;
    const indices = new Uint8Array(WIDTH * HEIGHT);
    for (let i = 0; i < indices.length; i++) {
      const rgb = (data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2];
      indices[i] = PALETTE.indexOf(rgb);
    }
    return indices;
  };
  // The picture's box in CSS pixels of the page.
  status.box = function () {
    const ratio = window.devicePixelRatio || 1;
    const b = screen.box;
    const stage = stageElement().getBoundingClientRect();
    return {
      x: stage.left + b.x / ratio, y: stage.top + b.y / ratio,
      width: b.width / ratio, height: b.height / ratio,
    };
  };

  return { setUp, useBuffer, changed, show };
})();
