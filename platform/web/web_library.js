// The browser side of the web backend: yielding to the browser, the
// canvas, the page's title and the end of the program. Linked into the
// game's script with --js-library; web_backend.cpp declares these.
mergeInto(LibraryManager.library, {
  $tandrelWeb: {
    channel: null,      // a MessageChannel: a task that runs next, unlike a timer never held back
    wake: null,         // the wake-up of the game waiting in web_yield
    context: null,      // the canvas's 2-D context
    sleeps: [],         // [clock ms, slept us] of the last sleeps, for measuring the frame period
    paints: [],         // ms that each of the last frames took to reach the canvas
    keys: [],           // [KeyboardEvent.code, the queue codes entered] of the last key presses
    keep: function(log, entry) {
      log.push(entry);
      if (log.length > 1000) log.splice(0, log.length - 1000);
    },
  },
  $tandrelWeb__postset: "Module['tandrel'] = tandrelWeb;",

  web_yield__deps: ['$tandrelWeb'],
  web_yield: function() {
    Asyncify.handleSleep(function(wakeUp) {
      if (!tandrelWeb.channel) {
        tandrelWeb.channel = new MessageChannel();
        tandrelWeb.channel.port1.onmessage = function() {
          var wake = tandrelWeb.wake;
          tandrelWeb.wake = null;
          if (wake) wake();
        };
      }
      tandrelWeb.wake = wakeUp;
      tandrelWeb.channel.port2.postMessage(0);
    });
  },

  // Writes the changes below the IndexedDB folder to IndexedDB: 1 when they are stored.
  web_store_saves: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      FS.syncfs(false, function(error) {
        if (error) console.error('IndexedDB:', error);
        wakeUp(error ? 0 : 1);
      });
    });
  },

  web_note_sleep__deps: ['$tandrelWeb'],
  web_note_sleep: function(us) {
    tandrelWeb.keep(tandrelWeb.sleeps, [performance.now(), us]);
  },

  web_canvas_width: function() {
    var canvas = Module['canvas'];
    return Math.max(1, Math.floor(canvas.clientWidth * (window.devicePixelRatio || 1)));
  },
  web_canvas_height: function() {
    var canvas = Module['canvas'];
    return Math.max(1, Math.floor(canvas.clientHeight * (window.devicePixelRatio || 1)));
  },

  web_open_canvas__deps: ['$tandrelWeb'],
  web_open_canvas: function(width, height) {
    var canvas = Module['canvas'];
    canvas.width = width;
    canvas.height = height;
    tandrelWeb.context = canvas.getContext('2d', {alpha: false});
    return tandrelWeb.context ? 1 : 0;
  },

  web_close_canvas__deps: ['$tandrelWeb'],
  web_close_canvas: function() {
    tandrelWeb.context = null;
    Module['canvas'].hidden = true;
  },

  web_set_title: function(title) {
    document.title = UTF8ToString(title);
  },

  // Puts a frame of RGBA pixels in the game's memory onto the canvas;
  // `started` is the clock when taking the frame began.
  web_paint__deps: ['$tandrelWeb'],
  web_paint: function(pixels, width, height, started) {
    if (!tandrelWeb.context) return;
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    tandrelWeb.context.putImageData(new ImageData(bytes, width, height), 0, 0);
    tandrelWeb.keep(tandrelWeb.paints, performance.now() - started);
  },

  // A key press and what it entered into the key queue: the code of a key
  // without a character and the code page 437 codes of its text.
  web_note_key__deps: ['$tandrelWeb'],
  web_note_key: function(domCode, code, typed) {
    var codes = code ? [code] : [];
    for (var at = typed; HEAPU8[at]; at++) codes.push(HEAPU8[at]);
    tandrelWeb.keep(tandrelWeb.keys, [UTF8ToString(domCode), codes]);
  },

  // The program has ended: the page shows it (status 0 after Escape on the
  // main menu, otherwise the runtime error's number and report).
  web_program_ended: function(status, report) {
    if (Module['onGameEnd']) Module['onGameEnd'](status, UTF8ToString(report));
  },
});
