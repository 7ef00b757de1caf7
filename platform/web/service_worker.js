// The page's service worker: keeps the page's files in a cache named by
// their version, so that the game starts without a network after the first
// visit. A new version served (this file changes with every build whose
// files changed) is taken whole into a cache of its own, then replaces the
// old one; the next start plays it.
'use strict';
const VERSION = '@TANDREL_PAGE_VERSION@';
const FILES = ['./'@TANDREL_PAGE_FILES@];
// Another copy of the page on the same host keeps its own caches.
const SCOPE = self.registration.scope;
const CACHE = `tandrel ${VERSION} ${SCOPE}`;
const isOwnCache = (name) => name.startsWith('tandrel ') && name.endsWith(` ${SCOPE}`);

self.addEventListener('install', (event) => {
  // Asked of the server, which answers "not modified" for what the browser's
  // cache holds already; all or nothing, so a cache never mixes versions.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, {cache: 'no-cache'}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => isOwnCache(name) && name !== CACHE).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, {ignoreSearch: true}))
    .then((cached) => cached || fetch(event.request)));
});
