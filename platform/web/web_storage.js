// The browser side of the saved files. Each file a save writes is stored on
// its own, its bytes under its path in one IndexedDB object store, so that a
// save never touches what another tab stored for another file. The tabs of
// the page take turns on a file through a Web Lock of that file's name;
// under it the stored copy is brought into the game's in-memory files, so
// that the game reads what was stored last. Storage that is blocked,
// cleared or full, or that does not answer, leaves the game's own copy as
// it is and is told to the page once (Module.onStorageFailed); every call
// returns within a bounded time. Linked with --js-library beside
// web_library.js; web_backend.cpp declares the web_storage_* functions.
mergeInto(LibraryManager.library, {
  $tandrelStorage: {
    DATABASE: 'tandrel',
    FILES: 'files',        // the object store: file bytes (Uint8Array) by path ("maps/desert/map.def")
    WAIT_MS: 5000,         // the longest any step waits for the browser
    OLD_DATABASE: '/saves',  // where earlier versions kept the saves, as a folder synchronised whole
    opening: null,         // the promise of the open database, null until asked or after it closed
    silent: false,         // true once the storage did not answer in time: not asked again
    unkept: {},            // files whose last store failed (true by path): the game's copy stands for the session
    known: {},             // by file: the bytes this page last read from the storage or stored there
    releases: {},          // by file: gives its Web Lock up
    told: false,

    // A promise that `promise` settles within WAIT_MS, or fails; `onLate` undoes what is still under way.
    within: function(promise, what, onLate) {
      return new Promise(function(resolve, reject) {
        var timer = setTimeout(function() {
          if (onLate) onLate();
          reject(new Error(what + ': no answer within ' + tandrelStorage.WAIT_MS + ' ms'));
        }, tandrelStorage.WAIT_MS);
        promise.then(function(value) { clearTimeout(timer); resolve(value); },
                     function(error) { clearTimeout(timer); reject(error); });
      });
    },

    // A failed store or read: said in the console each time, and to the player once.
    failed: function(what, error) {
      console.warn('Highscores: ' + what + ' failed: ' + (error && error.name ? error.name + ': ' : '') +
                   (error && error.message ? error.message : error));
      if (tandrelStorage.told) return;
      tandrelStorage.told = true;
      if (Module['onStorageFailed']) Module['onStorageFailed']();
    },

    // The storage that did not answer in time is not asked again this session.
    stopAsking: function() {
      tandrelStorage.silent = true;
    },

    // The database, opened once and again after the browser closed it (its data cleared).
    database: function() {
      if (tandrelStorage.silent) return Promise.reject(new Error('the storage stopped answering'));
      if (tandrelStorage.opening) return tandrelStorage.opening;
      var forget = function() {
        if (tandrelStorage.opening === opening) tandrelStorage.opening = null;
      };
      var opening = tandrelStorage.within(new Promise(function(resolve, reject) {
        var request = indexedDB.open(tandrelStorage.DATABASE, 1);
        var created = false;
        request.onupgradeneeded = function() {
          request.result.createObjectStore(tandrelStorage.FILES);
          created = true;
        };
        request.onsuccess = function() {
          var db = request.result;
          db.onclose = forget;
          db.onversionchange = function() {
            db.close();
            forget();
          };
          resolve({db: db, created: created});
        };
        request.onerror = function(event) {
          event.preventDefault();
          reject(request.error);
        };
      }), 'opening the storage', tandrelStorage.stopAsking).then(function(opened) {
        return opened.created ? tandrelStorage.takeOldSaves(opened.db).then(function() { return opened.db; }) : opened.db;
      });
      opening.catch(forget);
      tandrelStorage.opening = opening;
      return opening;
    },

    // One request in a transaction of its own: its result once the
    // transaction has committed; a failure or an abort (a full quota arrives
    // at the commit) rejects. A connection that the browser is closing
    // (its data cleared) is opened anew once.
    transact: function(mode, makeRequest, again) {
      return tandrelStorage.database().then(function(db) {
        var transaction;
        try {
          transaction = db.transaction(tandrelStorage.FILES, mode);
        } catch (error) {
          if (again || error.name !== 'InvalidStateError') throw error;
          tandrelStorage.opening = null;
          return tandrelStorage.transact(mode, makeRequest, true);
        }
        var work = new Promise(function(resolve, reject) {
          var request = makeRequest(transaction.objectStore(tandrelStorage.FILES));
          transaction.oncomplete = function() { resolve(request.result); };
          transaction.onabort = function() { reject(transaction.error || new Error('the transaction was aborted')); };
        });
        return tandrelStorage.within(work, mode === 'readonly' ? 'reading' : 'storing', function() {
          tandrelStorage.stopAsking();
          try { transaction.abort(); } catch (e) {}
        });
      });
    },

    // The saves of earlier versions, taken over once when the database is
    // made: the files below the old folder's mount point, each under its
    // path. Added, never put, so that nothing stored meanwhile is replaced.
    // Whatever fails here leaves the new database empty, never broken.
    takeOldSaves: function(db) {
      var old = new Promise(function(resolve) {
        var request = indexedDB.open(tandrelStorage.OLD_DATABASE);
        request.onupgradeneeded = function() { request.transaction.abort(); };  // there is none: make none
        request.onerror = function(event) {
          event.preventDefault();
          resolve([]);
        };
        request.onsuccess = function() {
          var oldDb = request.result;
          var files = [];
          try {
            var cursor = oldDb.transaction('FILE_DATA').objectStore('FILE_DATA').openCursor();
            cursor.onsuccess = function() {
              var entry = cursor.result;
              if (!entry) {
                oldDb.close();
                resolve(files);
                return;
              }
              var prefix = tandrelStorage.OLD_DATABASE + '/';
              if (typeof entry.key === 'string' && entry.key.startsWith(prefix) && entry.value.contents) {
                files.push([entry.key.slice(prefix.length), new Uint8Array(entry.value.contents)]);
              }
              entry.continue();
            };
            cursor.onerror = function(event) {
              event.preventDefault();
              oldDb.close();
              resolve([]);
            };
          } catch (e) {
            oldDb.close();
            resolve([]);
          }
        };
      });
      var copied = old.then(function(files) {
        if (!files.length) return;
        return new Promise(function(resolve) {
          var transaction = db.transaction(tandrelStorage.FILES, 'readwrite');
          var store = transaction.objectStore(tandrelStorage.FILES);
          files.forEach(function(file) {
            store.add(file[1], file[0]).onerror = function(event) {
              event.preventDefault();  // stored by this version already
              event.stopPropagation();
            };
          });
          transaction.oncomplete = resolve;
          transaction.onabort = resolve;
        });
      });
      return tandrelStorage.within(copied, 'taking the old saves').catch(function(error) {
        console.warn('Highscores of earlier versions not taken over:', error);
      });
    },

    // The tabs' lock on a file: a function that gives it up, or null when
    // the browser has no Web Locks for the page or the wait grew too long
    // (a tab that holds a lock gives it up within its own bounded waits).
    lock: function(key) {
      return new Promise(function(resolve) {
        if (!navigator.locks) return resolve(null);
        var controller = new AbortController();
        var timer = setTimeout(function() { controller.abort(); }, tandrelStorage.WAIT_MS);
        new Promise(function(granted) {
          granted(navigator.locks.request('tandrel:' + key, {signal: controller.signal}, function() {
            clearTimeout(timer);
            return new Promise(function(release) { resolve(release); });
          }));
        }).catch(function(error) {
          clearTimeout(timer);
          console.warn('Highscores: no lock on ' + key + ':', error);
          resolve(null);
        });
      });
    },

    sameBytes: function(a, b) {
      if (!a || !b) return a === b;
      if (a.length !== b.length) return false;
      for (var i = 0; i < a.length; i++) {
        if (a[i] !== b[i]) return false;
      }
      return true;
    },

    // The stored copy over the game's file. A file of the page's packed data
    // cannot be written to and is made anew; any other is written over, never
    // unlinked (the file system would find the file that a save's rename
    // replaced again).
    bringIn: function(path, bytes) {
      try {
        FS.writeFile(path, bytes);
      } catch (packed) {
        FS.unlink(path);
        FS.writeFile(path, bytes);
      }
    },
  },
  $tandrelStorage__deps: ['$FS'],

  web_storage_lock__deps: ['$tandrelStorage'],
  web_storage_lock: function(key, path) {
    key = UTF8ToString(key);
    path = UTF8ToString(path);
    Asyncify.handleSleep(function(wakeUp) {
      tandrelStorage.lock(key).then(function(release) {
        tandrelStorage.releases[key] = release;
        return tandrelStorage.transact('readonly', function(store) { return store.get(key); }).then(function(bytes) {
          bytes = bytes instanceof Uint8Array ? bytes : undefined;
          // A file whose store failed keeps the game's copy, which is newer,
          // unless another page has stored one since: that one was kept.
          if (tandrelStorage.unkept[key] && tandrelStorage.sameBytes(bytes, tandrelStorage.known[key])) return;
          delete tandrelStorage.unkept[key];
          tandrelStorage.known[key] = bytes;
          if (bytes) tandrelStorage.bringIn(path, bytes);
        }, function(error) {
          tandrelStorage.failed('reading ' + key, error);
        });
      }).catch(function(error) {
        console.warn('Highscores: ' + key + ' not brought in:', error);
      }).then(function() { wakeUp(); });
    });
  },

  web_storage_unlock__deps: ['$tandrelStorage'],
  web_storage_unlock: function(key) {
    key = UTF8ToString(key);
    var release = tandrelStorage.releases[key];
    delete tandrelStorage.releases[key];
    if (release) release();
  },

  web_storage_keep__deps: ['$tandrelStorage'],
  web_storage_keep: function(key, bytes, size) {
    key = UTF8ToString(key);
    var copy = HEAPU8.slice(bytes, bytes + size);
    Asyncify.handleSleep(function(wakeUp) {
      tandrelStorage.transact('readwrite', function(store) { return store.put(copy, key); }).then(function() {
        delete tandrelStorage.unkept[key];
        tandrelStorage.known[key] = copy;
      }, function(error) {
        tandrelStorage.unkept[key] = true;
        tandrelStorage.failed('storing ' + key, error);
      }).catch(function(error) {
        console.error('Highscores: storing ' + key + ':', error);
      }).then(function() { wakeUp(); });
    });
  },
});
