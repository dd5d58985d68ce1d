// Keeps the page's files in the browser, so that after one visit COILRUSH loads and plays
// with no network. tools/web-build writes BUILD: the build's version (a hash of the files),
// the files, named relative to this worker's folder, and the SHA-256 of each. A new build is
// a new worker and a new cache; the old cache goes when the new worker takes over.
//
// The page's files come from the network while there is one (asked again of the server,
// never taken from the browser's HTTP cache unasked), so a new build reaches the player at
// the next visit; only when the network fails do they come from the cache. Any other
// request (the scripts and demos that ?script= and ?demo= fetch) is left alone.
'use strict';

const BUILD = { version: 'unbuilt', files: [], sha256: [] };  // written by tools/web-build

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

function hex(digest) {
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// A response's content, read at once: a body left unread holds its request open, and the
// browser then holds back the requests after it.
async function copyOf(response) {
  const bytes = await response.arrayBuffer();
  return {
    bytes,
    response: () => new Response(bytes, {
      status: response.status, statusText: response.statusText, headers: response.headers,
    }),
  };
}

// This build's copy of a file as the browser holds it from loading the page (the page
// itself under the address it was opened at), or else as the server sends it: a first visit
// then fetches nothing twice. Null when neither is this build's file: never a copy of
// another build, however fresh the browser thinks it.
async function copyOfBuild(name, addresses) {
  const hash = BUILD.sha256[BUILD.files.indexOf(name)];
  for (const address of addresses) {
    try {
      const response = await fetch(address, { cache: 'force-cache', mode: 'same-origin' });
      if (!response.ok || response.redirected) continue;
      const copy = await copyOf(response);
      if (hex(await crypto.subtle.digest('SHA-256', copy.bytes)) === hash) return copy;
    } catch (error) {
      // Not there: the next address, or the server as below.
    }
  }
  return null;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const scope = self.registration.scope;
    // Where the open pages were loaded from, which is where the browser holds index.html.
    const pages = (await self.clients.matchAll({ type: 'window', includeUncontrolled: true }))
      .map((client) => client.url.replace(/#.*$/, ''))
      .filter((url) => fileOf(url) === PAGE);
    const copies = await Promise.all(BUILD.files.map(async (name) => {
      const address = new URL(name, scope).href;
      const held = await copyOfBuild(name, name === PAGE ? pages : [address]);
      if (held) return [address, held];
      // Otherwise fresh from the server, past the browser's HTTP cache, as it is now (a
      // server that changes the page, or a newer build).
      const response = await fetch(new Request(address, { cache: 'reload' }));
      if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
      return [address, await copyOf(response)];
    }));
    const cache = await caches.open(CACHE);
    await Promise.all(copies.map(([address, copy]) => cache.put(address, copy.response())));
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
      // Asked of the server each time (answered "not modified" when the browser's copy is
      // current), whatever freshness the server gave its files.
      const response = await fetch(request.cache === 'default'
        ? new Request(request, { cache: 'no-cache' }) : request);
      if (response.ok) return response;
      return (await kept(name)) || response;
    } catch (error) {
      const copy = await kept(name);
      if (copy) return copy;
      throw error;
    }
  })());
});
