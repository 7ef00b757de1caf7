// The browser side of the web backend: yielding to the browser and sleeping,
// the game's size and its canvas letterboxed in the page, painting, the
// gamepads, the page's title, the sound effects and the end of the program.
// Linked into the game's script with --js-library; web_backend.cpp and
// web_sound.cpp declare these.
mergeInto(LibraryManager.library, {
  $tandrelWeb: {
    channel: null,      // a MessageChannel: a task that runs next, unlike a timer never held back
    wake: null,         // the wake-up of the game waiting in web_yield or web_sleep
    // The least game size: what the menus (down to "Zurück" at half the
    // height less 350) and a run need. A smaller page shows it scaled down.
    LEAST_WIDTH: 1024,
    LEAST_HEIGHT: 720,
    context: null,      // the canvas's 2-D context
    painting: null,     // the rows waiting for the next paint: {pixels, width, first, end, started}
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
    // Browsers let a page sound only from a key, a click or a tap on: the
    // first one makes the audio context, which then runs; effects before it
    // are skipped rather than all sounding at once later. An event that
    // lets no sound start (a finger's first touch, a key the page sends
    // itself) leaves the context waiting for the next one. Without Web
    // Audio the page stays silent.
    listen: function() {
      var types = ['keydown', 'mousedown', 'pointerdown', 'touchend'];
      var stop = function() {
        types.forEach(function(type) { window.removeEventListener(type, gesture, true); });
      };
      var gesture = function() {
        try {
          if (!tandrelWeb.audio) {
            var Context = window.AudioContext || window.webkitAudioContext;
            tandrelWeb.audio = new Context();
          }
          var audio = tandrelWeb.audio;
          var resumed = audio.resume();
          if (audio.state === 'running') stop();
          if (resumed && resumed.then) {
            resumed.then(function() {
              if (audio.state === 'running') stop();
            }, function() {});
          }
        } catch (error) {
          tandrelWeb.audio = null;
          stop();
        }
      };
      types.forEach(function(type) { window.addEventListener(type, gesture, true); });
    },

    // The game wakes in a task of its own (a message, not a timer's task),
    // so that its next timer is never held back as timers set in one
    // another's task are.
    wakeSoon: function(wakeUp) {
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
    },

    // The canvas as large as it fits in its box, in the game's shape, in the
    // middle (letterboxed), on whole device pixels: each game pixel a block
    // of device pixels, nearest neighbour, where it covers at least one;
    // smoothed where the page is smaller than the game.
    fit: function() {
      var canvas = Module['canvas'];
      var box = canvas.parentElement;
      if (!tandrelWeb.context || !box) return;
      var ratio = window.devicePixelRatio || 1;
      var scale = Math.min(box.clientWidth / canvas.width, box.clientHeight / canvas.height);
      var width = Math.floor(canvas.width * scale * ratio) / ratio;
      var height = Math.floor(canvas.height * scale * ratio) / ratio;
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
      canvas.style.left = Math.floor((box.clientWidth - width) / 2 * ratio) / ratio + 'px';
      canvas.style.top = Math.floor((box.clientHeight - height) / 2 * ratio) / ratio + 'px';
      canvas.style.imageRendering = scale * ratio >= 1 ? 'pixelated' : 'auto';
    },

    // Puts the waiting rows onto the canvas, once per frame of the display.
    paint: function() {
      var rows = tandrelWeb.painting;
      tandrelWeb.painting = null;
      if (!rows || !tandrelWeb.context) return;
      var count = rows.end - rows.first;
      var bytes = new Uint8ClampedArray(HEAPU8.buffer, rows.pixels + rows.first * rows.width * 4, rows.width * count * 4);
      tandrelWeb.context.putImageData(new ImageData(bytes, rows.width, count), 0, rows.first);
      tandrelWeb.keep(tandrelWeb.paints, performance.now() - rows.started);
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
    if (!audio || !clip || audio.state !== 'running') return;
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
    Asyncify.handleSleep(tandrelWeb.wakeSoon);
  },

  // Sleeps on a timer that long (in a hidden page, as long as the browser
  // holds timers back); with `direct`, the game wakes in the timer's own
  // task, which is only for a sleep whose next sleep wakes in a task of its own.
  web_sleep__deps: ['$tandrelWeb'],
  web_sleep: function(ms, direct) {
    Asyncify.handleSleep(function(wakeUp) {
      setTimeout(direct ? wakeUp : function() { tandrelWeb.wakeSoon(wakeUp); }, ms);
    });
  },

  web_note_sleep__deps: ['$tandrelWeb'],
  web_note_sleep: function(us) {
    tandrelWeb.keep(tandrelWeb.sleeps, [performance.now(), us]);
  },

  // The game's size, into out[0] and out[1]: the canvas's box in CSS pixels,
  // one game pixel each, grown in its own shape to at least the least game
  // size. A phone held upright plays as it will be turned.
  web_game_size__deps: ['$tandrelWeb'],
  web_game_size: function(out) {
    var box = Module['canvas'].parentElement;
    var width = Math.max(1, box.clientWidth);
    var height = Math.max(1, box.clientHeight);
    if (height > width && Module['upright'] && Module['upright']()) {
      var turned = width;
      width = height;
      height = turned;
    }
    var grow = Math.max(1, tandrelWeb.LEAST_WIDTH / width, tandrelWeb.LEAST_HEIGHT / height);
    HEAP32[out >> 2] = Math.max(Math.round(width * grow), tandrelWeb.LEAST_WIDTH);
    HEAP32[(out >> 2) + 1] = Math.max(Math.round(height * grow), tandrelWeb.LEAST_HEIGHT);
  },

  // The canvas at the game's size, fitted into its box again whenever that changes.
  web_open_canvas__deps: ['$tandrelWeb'],
  web_open_canvas: function(width, height) {
    var canvas = Module['canvas'];
    canvas.width = width;
    canvas.height = height;
    tandrelWeb.context = canvas.getContext('2d', {alpha: false});
    if (!tandrelWeb.context) return 0;
    if (!tandrelWeb.fitting) {
      tandrelWeb.fitting = true;
      if (window.ResizeObserver) new ResizeObserver(tandrelWeb.fit).observe(canvas.parentElement);
      window.addEventListener('resize', tandrelWeb.fit);
    }
    tandrelWeb.fit();
    return 1;
  },

  web_close_canvas__deps: ['$tandrelWeb'],
  web_close_canvas: function() {
    tandrelWeb.context = null;
    tandrelWeb.painting = null;
    Module['canvas'].hidden = true;
  },

  web_set_title: function(title) {
    document.title = UTF8ToString(title);
  },

  // The rows [first, end) of the frame of RGBA pixels in the game's memory
  // at `pixels` changed: they go onto the canvas at the display's next
  // frame, with the rows that changed before them and were not painted yet
  // (the memory holds the newest frame by then). `started` is the clock when
  // taking the frame began.
  web_paint__deps: ['$tandrelWeb'],
  web_paint: function(pixels, width, first, end, started) {
    var rows = tandrelWeb.painting;
    if (rows) {
      rows.first = Math.min(rows.first, first);
      rows.end = Math.max(rows.end, end);
      return;
    }
    tandrelWeb.painting = {pixels: pixels, width: width, first: first, end: end, started: started};
    requestAnimationFrame(tandrelWeb.paint);
  },

  // The pads of the standard layout the browser knows, at most `most` of
  // them, each as the backend's WebPad at `out`: the pad's index, the bits
  // of its buttons 0 to 31 that are pressed, and its left stick. Returns how many.
  web_read_pads: function(out, most) {
    var pads = [];
    try {
      pads = navigator.getGamepads ? navigator.getGamepads() : [];
    } catch (error) {
      // A frame of another site that may not use gamepads plays without them.
    }
    var count = 0;
    for (var i = 0; i < pads.length && count < most; i++) {
      var pad = pads[i];
      if (!pad || !pad.connected || pad.mapping !== 'standard') continue;
      var pressed = 0;
      for (var button = 0; button < Math.min(pad.buttons.length, 32); button++) {
        if (pad.buttons[button].pressed) pressed |= 1 << button;
      }
      var at = out + count * 24;
      HEAP32[at >> 2] = pad.index;
      HEAP32[(at >> 2) + 1] = pressed;
      HEAPF64[(at + 8) >> 3] = pad.axes.length > 0 ? pad.axes[0] : 0;
      HEAPF64[(at + 16) >> 3] = pad.axes.length > 1 ? pad.axes[1] : 0;
      count++;
    }
    return count;
  },

  // The pads moved the pointer to (x, y) of the game's screen: the page
  // shows one there (it cannot move the mouse's own).
  web_show_pointer: function(x, y) {
    if (Module['onPadPointer']) Module['onPadPointer'](x, y);
  },

  // The name entry began (1) or ended (0): a touch screen offers its keyboard.
  web_text_entry: function(on) {
    if (Module['onTextEntry']) Module['onTextEntry'](on !== 0);
  },

  // Whether the page has the keyboard focus.
  web_page_focused: function() {
    return document.hasFocus() ? 1 : 0;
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
