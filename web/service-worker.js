// Keeps the page's files in the browser, so that after one visit COILRUSH loads and plays
// with no network. tools/web-build writes BUILD: the build's version (a hash of the files)
// and the files, named relative to this worker's folder. A new build is a new worker and a
// new cache; the old cache goes when the new worker takes over.
//
// The page's files come from the network while there is one, so a new build reaches the
// player at the next visit; only when the network fails do they come from the cache. Any
// other request (the scripts and demos that ?script= and ?demo= fetch) is left alone.
'use strict';

const BUILD = { version: 'unbuilt', files: [] };  // written by tools/web-build

// Caches are shared by the whole site: each copy of the page (by folder) has its own.
const PREFIX = `coilrush ${self.registration.scope} `;
const CACHE = PREFIX + BUILD.version;
const PAGE = 'index.html';

// The file of the page a request names (index.html for the folder itself), or null.
function fileOf(url) {
  const scope = self.registration.scope;
  if (!url.startsWith(scope)) return null;
  const name = url.slice(scope.length).replace(/[?#].*$/, '');
  return name === '' ? PAGE : name;
}

function kept(name) {
  return caches.match(new URL(name, self.registration.scope).href, { cacheName: CACHE });
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Fresh from the server, not from the browser's HTTP cache: one build, all of a piece.
    await cache.addAll(BUILD.files.map((name) => new Request(name, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  // Runs fetch their files past every cache; so does this worker.
  if (request.method !== 'GET' || request.cache === 'no-store') return;
  const name = fileOf(request.url);
  if (name === null || !BUILD.files.includes(name)) return;
  if (request.mode === 'navigate' && name !== PAGE) return;
  event.respondWith((async () => {
    try {
      const response = await fetch(request);
      if (response.ok) return response;
      return (await kept(name)) || response;
    } catch (error) {
      const copy = await kept(name);
      if (copy) return copy;
      throw error;
    }
  })());
});
