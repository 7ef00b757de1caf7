// The browser side of the web backend: yielding to the browser, the
// canvas, the page's title, the sound effects and the end of the program.
// Linked into the game's script with --js-library; web_backend.cpp and
// web_sound.cpp declare these.
mergeInto(LibraryManager.library, {
  $tandrelWeb: {
    channel: null,      // a MessageChannel: a task that runs next, unlike a timer never held back
    wake: null,         // the wake-up of the game waiting in web_yield
    context: null,      // the canvas's 2-D context
    sleeps: [],         // [clock ms, slept us] of the last sleeps, for measuring the frame period
    paints: [],         // ms that each of the last frames took to reach the canvas
    keys: [],           // [KeyboardEvent.code, the queue codes entered] of the last key presses
    audio: null,        // the page's AudioContext, from the first key or click on; null: silent
    clips: [],          // each effect's samples ({rate, channels: [Float32Array], buffer}), or null
    sounding: [],       // the buffer sources that sound now
    started: [],        // [clock ms, effect number] of every effect started, for the page's tests
    keep: function(log, entry) {
      log.push(entry);
      if (log.length > 1000) log.splice(0, log.length - 1000);
    },
    // Browsers let a page sound only from a key or a click on: the first one
    // makes the audio context, which then runs; effects before it are
    // skipped rather than all sounding at once later. Without Web Audio the
    // page stays silent.
    listen: function() {
      var types = ['keydown', 'mousedown', 'pointerdown', 'touchend'];
      var gesture = function() {
        types.forEach(function(type) { window.removeEventListener(type, gesture, true); });
        try {
          var Context = window.AudioContext || window.webkitAudioContext;
          tandrelWeb.audio = new Context();
          var resumed = tandrelWeb.audio.resume();
          if (resumed && resumed.catch) resumed.catch(function() {});
        } catch (error) {
          tandrelWeb.audio = null;
        }
      };
      types.forEach(function(type) { window.addEventListener(type, gesture, true); });
    },
  },
  $tandrelWeb__postset: "Module['tandrel'] = tandrelWeb; tandrelWeb.listen();",

  // The effect's clip: `count` 16-bit samples, `channels` of them
  // interleaved per frame, `rate` frames a second; none when `count` is 0.
  web_sound_load__deps: ['$tandrelWeb'],
  web_sound_load: function(effect, samples, count, rate, channels) {
    tandrelWeb.clips[effect] = null;
    if (count === 0) return;
    var frames = count / channels;
    var data = [];
    for (var channel = 0; channel < channels; channel++) {
      var out = new Float32Array(frames);
      for (var i = 0; i < frames; i++) out[i] = HEAP16[(samples >> 1) + i * channels + channel] / 32768;
      data.push(out);
    }
    tandrelWeb.clips[effect] = {rate: rate, channels: data, buffer: null};
  },

  // Starts the effect now, over whatever sounds; its buffer is made at its first start.
  web_sound_play__deps: ['$tandrelWeb'],
  web_sound_play: function(effect) {
    var audio = tandrelWeb.audio;
    var clip = tandrelWeb.clips[effect];
    if (!audio || !clip) return;
    try {
      if (!clip.buffer) {
        clip.buffer = audio.createBuffer(clip.channels.length, clip.channels[0].length, clip.rate);
        clip.channels.forEach(function(data, channel) { clip.buffer.getChannelData(channel).set(data); });
      }
      var source = audio.createBufferSource();
      source.buffer = clip.buffer;
      source.connect(audio.destination);
      source.onended = function() {
        var at = tandrelWeb.sounding.indexOf(source);
        if (at >= 0) tandrelWeb.sounding.splice(at, 1);
      };
      source.start();
      tandrelWeb.sounding.push(source);
      tandrelWeb.keep(tandrelWeb.started, [performance.now(), effect]);
    } catch (error) {
      // An audio context that failed sounds nothing.
    }
  },

  // Sound was switched off: what sounds stops.
  web_sound_stop__deps: ['$tandrelWeb'],
  web_sound_stop: function() {
    tandrelWeb.sounding.splice(0).forEach(function(source) {
      try {
        source.stop();
      } catch (error) {
      }
    });
  },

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
