// The script or demo a run plays: fetched from the site for ?script= and ?demo=, or the
// replay link's fragment as it is, written where the command line (contract.js) tells the
// C++ side to read it, before main.
'use strict';

var WebRunFile = (function () {
  function sameOrigin(url) {
    try {
      return new URL(url, window.location.href).origin === window.location.origin;
    } catch (error) {
      return false;
    }
  }
  function load() {
    const path = WebParams.runFile;
    if (path === null) return;
    if (WebParams.demoInLink) {
      FS.writeFile(path, window.location.hash);
      return;
    }
    const url = WebParams.scriptUrl !== null ? WebParams.scriptUrl : WebParams.demoUrl;
    const what = WebParams.scriptUrl !== null ? 'script' : 'demo';
    if (url === '' || !sameOrigin(url)) {
      WebNotice.fail('Cannot run the ' + what + ' "' + url +
        '": only a file of this site can be run.');
      return;
    }
    WebNotice.waitFor('coilrush-run-file', 'the ' + what);
    fetch(url, { cache: 'no-store' })
      .then((response) => {
        if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
        return response.arrayBuffer();
      })
      .then((bytes) => {
        FS.writeFile(path, new Uint8Array(bytes));
        WebNotice.arrived('coilrush-run-file');
      })
      .catch((error) => {
        WebNotice.fail('Cannot load the ' + what + ' "' + url + '": ' + error.message);
      });
  }

  return { load };
})();
