// The picture. The C++ host keeps it as canvas pixels in its own memory and says which
// rectangles of it changed. Once a display frame at most, those go onto a 640 x 350
// source canvas and from there, enlarged by whole pixels, onto the shown canvas; the
// browser's compositor smoothly fits that into the 4:3 box (square-looking EGA pixels,
// 1.37 times as tall as wide, that stay sharp). Nothing is drawn while nothing changes.
'use strict';

var WebScreen = (function () {
  const status = WebStatus;
  const WIDTH = 640;
  const HEIGHT = 350;
  const MAX_CHANGES = 16;
  const screen = {
    canvas: null, context: null, source: null, sourceContext: null,
    pixels: 0, image: null, box: null, scaleX: 0, scaleY: 0, changes: [], queued: false,
    frame: 0,
  };

  function setUp() {
    screen.canvas = document.getElementById('screen');
    if (!screen.canvas) return false;
    screen.source = document.createElement('canvas');
    screen.source.width = WIDTH;
    screen.source.height = HEIGHT;
    screen.sourceContext =
      screen.source.getContext('2d', { alpha: false, willReadFrequently: true });
    screen.sourceContext.fillRect(0, 0, WIDTH, HEIGHT);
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
    const scaleX = wholeMultiple(b.width / WIDTH);
    const scaleY = wholeMultiple(b.height / HEIGHT);
    if (scaleX === screen.scaleX && scaleY === screen.scaleY) return;
    screen.scaleX = scaleX;
    screen.scaleY = scaleY;
    screen.canvas.width = WIDTH * scaleX;
    screen.canvas.height = HEIGHT * scaleY;
    screen.context = screen.canvas.getContext('2d', { alpha: false });
    screen.context.imageSmoothingEnabled = false;
    upload();
    screen.context.drawImage(screen.source, 0, 0, screen.canvas.width, screen.canvas.height);
  }
  // How many canvas pixels a picture pixel takes along an axis that shows it `ratio` times
  // as large: a whole multiple the compositor then only shrinks (by less than half) or
  // stretches a little, so each edge stays within about a pixel. A bigger canvas costs
  // more on every frame where nothing draws with a GPU.
  const MOST_STRETCH = 1.15;
  function wholeMultiple(ratio) {
    const below = Math.floor(ratio);
    if (below >= 1 && ratio / below <= MOST_STRETCH) return below;
    return Math.max(1, Math.ceil(ratio));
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
  // The changed rectangles onto the source canvas; returns them.
  function upload() {
    const list = screen.changes;
    screen.changes = [];
    if (list.length === 0 || !screen.pixels) return [];
    const image = heapImage();
    for (const r of list) {
      screen.sourceContext.putImageData(image, 0, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    return list;
  }
  // At the display frame, or before the game's pace (pace.js) waits for one, so that the
  // changes show in it.
  function show() {
    if (screen.queued) window.cancelAnimationFrame(screen.frame);
    screen.queued = false;
    const sx = screen.scaleX;
    const sy = screen.scaleY;
    for (const r of upload()) {
      const w = r.x1 - r.x0;
      const h = r.y1 - r.y0;
      screen.context.drawImage(screen.source, r.x0, r.y0, w, h,
        r.x0 * sx, r.y0 * sy, w * sx, h * sy);
    }
  }

  // The picture shown, read back from the canvas, as palette indices (for tests).
  const PALETTE = [
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  ];
  status.frame = function () {
    show();
    const data = screen.sourceContext.getImageData(0, 0, WIDTH, HEIGHT).data;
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
