// Playing offline. The service worker (service-worker.js, beside the page) keeps the
// page's files, so the next visit needs no network; it also makes the page installable.
// Browsers offer workers only to secure pages (https, or this machine).
'use strict';

(function () {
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
  // After the page's own files: the worker then fetches them once more for its cache.
  if (document.readyState === 'complete') registerWorker();
  else window.addEventListener('load', registerWorker);
})();
