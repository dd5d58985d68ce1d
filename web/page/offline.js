// Playing offline. The service worker (service-worker.js, beside the page) keeps the
// page's files, so the next visit needs no network; it also makes the page installable.
// Browsers offer workers only to secure pages (https, or this machine).
'use strict';

var WebOffline = (function () {
  const status = WebStatus;
  status.offline = 'off';  // off, registering, ready, unavailable
  function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) {
      status.offline = 'unavailable';
      return;
    }
    status.offline = 'registering';
    navigator.serviceWorker.register('service-worker.js')
      .then((registration) => {
        // A worker from an earlier visit: ask at once whether the site has a new build,
        // so that its files are kept from this visit on (browsers may ask much later).
        if (registration.active) registration.update().catch(() => {});
        return navigator.serviceWorker.ready;
      })
      .then(() => { status.offline = 'ready'; })
      .catch((error) => {
        status.offline = 'unavailable';
        console.error('COILRUSH will need the network at the next visit: ' + error.message);
      });
  }
  // Once the page's own files are all in: the page, its icon, and the WebAssembly, which
  // is in once the runtime starts. A new worker then takes the copies the browser holds
  // of them instead of fetching them again.
  let loaded = document.readyState === 'complete';
  let started = false;
  function whenBoth() {
    if (loaded && started) registerWorker();
  }
  if (!loaded) {
    window.addEventListener('load', () => {
      loaded = true;
      whenBoth();
    });
  }
  function runtimeStarted() {
    started = true;
    whenBoth();
  }

  return { runtimeStarted };
})();
