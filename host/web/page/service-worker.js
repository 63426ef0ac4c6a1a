'use strict';

// Keeps the page working offline: everything it is made of is stored when the worker installs,
// and each later fetch refreshes that store. The network is asked first, so a new build is seen
// as soon as the server has it; without a network the stored copy answers.
//
// Every request to the network asks the server again rather than the browser's own cache: a
// plain static server sends no Cache-Control, and the browser would then keep each file "fresh"
// for a tenth of its age, serving a new index.html with the old scripts for hours.
const STORE = 'cgapiano-site';
const SITE = [
  './', 'index.html', 'piano.css', 'speaker.js', 'tunes.js', 'recording.js', 'midi.js', 'piano.js', 'cgapiano.js',
  'cgapiano.wasm', 'speaker.wasm', 'speaker-worklet.js', 'manifest.webmanifest',
  'icons/cgapiano-16x16.png', 'icons/cgapiano-32x32.png', 'icons/cgapiano-48x48.png',
  'icons/cgapiano-64x64.png', 'icons/cgapiano-128x128.png', 'icons/cgapiano-192x192.png',
  'icons/cgapiano-512x512.png',
];

self.addEventListener('install', (ev) => {
  const fresh = SITE.map((url) => new Request(url, {cache: 'no-cache'}));
  ev.waitUntil(caches.open(STORE).then((store) => store.addAll(fresh)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (ev) => {
  ev.waitUntil(self.clients.claim());
});

// What the page gets carries no-cache too: the renderer's own cache of scripts and styles would
// otherwise hand a reloaded page the last copies without asking the worker at all.
function revalidated(response) {
  const headers = new Headers(response.headers);
  headers.set('Cache-Control', 'no-cache');
  return new Response(response.body, {status: response.status, statusText: response.statusText, headers});
}

self.addEventListener('fetch', (ev) => {
  const request = ev.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  ev.respondWith((async () => {
    const store = await caches.open(STORE);
    try {
      // A navigation keeps its own mode; `cache` alone cannot be given with it.
      const asked = request.mode === 'navigate' ? new Request(request.url, {cache: 'no-cache'}) :
                                                   new Request(request, {cache: 'no-cache'});
      const response = await fetch(asked);
      if (response.ok) await store.put(request, response.clone());
      return revalidated(response);
    } catch (e) {
      const kept = await store.match(request, {ignoreSearch: true});
      if (kept) return revalidated(kept);
      throw e;
    }
  })());
});
