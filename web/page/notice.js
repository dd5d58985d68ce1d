// The game's text screen and what the page shows instead of the picture: the closing
// notice when the program has ended, and a failure (a bad parameter, script or demo, an
// internal error) instead of a blank canvas.
'use strict';

var WebNotice = (function () {
  const status = WebStatus;

  function fail(text) {
    if (status.state === 'failed') return;
    status.state = 'failed';
    status.message = text;
    const box = document.getElementById('message');
    if (box) box.textContent = text;
    document.body.classList.add('failed');
  }

  // The text screen: what the program prints. A clear-screen sequence drops what was
  // there, as the terminal would.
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

  function ended(code) {
    status.exitCode = code;
    if (status.state === 'failed') return;
    status.state = 'ended';
    show();
    document.body.classList.add('ended');
  }

  return { fail, print, ended };
})();
