// The web backend: the game compiled to WebAssembly in a browser page.
// Everything runs on the page's one thread. The game's blocking loops stay
// as they are; Asyncify lets the browser run while the game sleeps, waits
// for its next frame or polls its input. Those waits paint the last
// completed frame (its changed rows, at the display's next frame) and then
// sleep on a timer, so that a page that waits costs the browser nothing;
// meanwhile the page's key, mouse, touch and focus events reach the core,
// and the gamepads are looked at. The game's size follows the page's size
// in CSS pixels, and the canvas shows it letterboxed at any size. Each saved
// file is kept on its own in the browser's storage (web_storage.js), under
// a lock that the page's tabs share.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>
#include <wasm_simd128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/web/web_sound.h"

namespace platform {

// A gamepad as the page reads it (web_read_pads): its index, the bits of
// its pressed buttons by their number in the standard layout, its left stick.
struct WebPad {
  std::int32_t index;
  std::uint32_t pressed;
  double stick_x;
  double stick_y;
};
static_assert(sizeof(WebPad) == 24, "the page writes 24 bytes a pad");

}  // namespace platform

// The browser side, in web_library.js.
extern "C" {
void web_yield();           // lets the browser run its waiting tasks, then returns
void web_sleep(int ms, int direct);  // sleeps on a timer
void web_note_sleep(double microseconds);
void web_game_size(std::int32_t* width_height);
int web_open_canvas(int width, int height);
void web_close_canvas();
void web_set_title(const char* utf8);
void web_paint(const std::uint32_t* rgba, int width, int first, int end, double started_ms);
int web_read_pads(platform::WebPad* pads, int most);
void web_show_pointer(int x, int y);
void web_text_entry(int on);
int web_page_focused();
void web_program_ended(int status, const char* report);
// In web_storage.js. Each returns within a bounded time, whatever the browser does.
void web_storage_lock(const char* key, const char* path);  // the tabs' lock on the stored file, then its copy into path
void web_storage_unlock(const char* key);
void web_storage_keep(const char* key, const std::uint8_t* bytes, int size);  // stores the file's bytes and waits
// A key press and the queue codes it entered (for tests): `code` for a key without a character, `typed` its text.
void web_note_key(const char* dom_code, int code, const char* typed);
}

namespace platform {

namespace {

using backend::PointerPosition;

// The game's working folder: its data is packed there.
constexpr const char* PLAY_FOLDER = "/tandrel";

// A busy wait on the clock (reads closer together than BUSY_READ_MS) lets
// the browser run at most every CLOCK_YIELD_MS; a lone read, as the drawing
// of a frame makes, never does. The run's frame wait sleeps until
// WAKE_AHEAD_MS or less before its end, so only its last moment reads the
// clock.
constexpr double BUSY_READ_MS = 0.1;
constexpr double CLOCK_YIELD_MS = 4.0;
constexpr double WAKE_AHEAD_MS = 0.0;
// An ask for input lets the browser run when it has not for INPUT_YIELD_MS.
// More than BUSY_ASKS asks without the browser's turn between (M_WAIT's
// loop; a run frame asks at most six times) rest INPUT_REST_MS, since
// nothing they read can change before the browser's next turn.
constexpr double INPUT_YIELD_MS = 10.0;
constexpr int BUSY_ASKS = 32;
constexpr int INPUT_REST_MS = 10;
// Every wait and sleep takes the last completed frame for painting, but
// not again within PRESENT_INTERVAL_MS (a run frame's 1 ms sleep follows
// its frame wait, which took the frame).
constexpr double PRESENT_INTERVAL_MS = 10.0;
// How often the gamepads are looked at, and how many at most.
constexpr double PAD_LOOK_MS = 10.0;
constexpr int MOST_PADS = 8;

// The one character a key's DOM `key` names, or 0 ("Enter", "Dead", several characters).
char32_t single_character(std::string_view key) {
  const std::u32string characters = backend::unicode_from_utf8(key);
  return characters.size() == 1 ? characters[0] : 0;
}

// Keys the browser keeps for itself (reload, developer tools, full screen,
// shortcuts); every other key belongs to the game and does nothing on the page.
bool browser_key(const EmscriptenKeyboardEvent& event) {
  const std::string_view key = event.key;
  const bool function_key = key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9';
  return function_key || event.ctrlKey || event.metaKey;
}

// A key press as the page names it: its KeyboardEvent.code and key.
void press_key(const char* dom_code, const char* key, bool ctrl, bool alt, bool meta) {
  // A keypad key that types a character has Num Lock on.
  const char32_t character = single_character(key);
  const backend::KeyModifiers modifiers{ctrl, alt, meta, character != 0};
  const int code = backend::key_down(backend::usb_usage_of(dom_code), modifiers, character);
  const std::string typed = character != 0 ? backend::key_text(key) : std::string{};
  web_note_key(dom_code, code, typed.c_str());
}

// 0xAARRGGBB words (in memory B, G, R, A) as the canvas's R, G, B, A bytes, opaque; four at a time.
void to_rgba(const std::uint32_t* in, std::uint32_t* out, std::size_t count) {
  const v128_t opaque = wasm_i32x4_splat(static_cast<std::int32_t>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const v128_t bgra = wasm_v128_load(in + i);
    wasm_v128_store(out + i, wasm_v128_or(wasm_i8x16_shuffle(bgra, bgra, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15),
                                          opaque));
  }
  for (; i < count; ++i) {
    const std::uint32_t pixel = in[i];
    out[i] = 0xFF000000u | (pixel & 0x0000FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
  }
}

// A pad of the standard layout in the core's form: buttons 0 south, 1 east,
// 8 back, 9 start, 12 to 15 the D-pad's up, down, left and right.
backend::PadState pad_state(const WebPad& pad) {
  const auto pressed = [&](int button) { return ((pad.pressed >> button) & 1u) != 0; };
  return {.south = pressed(0),
          .east = pressed(1),
          .back = pressed(8),
          .start = pressed(9),
          .up = pressed(12),
          .down = pressed(13),
          .left = pressed(14),
          .right = pressed(15),
          .stick_x = std::clamp(pad.stick_x, -1.0, 1.0),
          .stick_y = std::clamp(pad.stick_y, -1.0, 1.0)};
}

// What fingers on the game hold: the space bar while any is down (the
// classic run's jump), Up while one is in the upper half of the game and
// Down while one is in the lower half (the free run's flying). Each is the
// key a keyboard would press.
struct TouchKey {
  const char* dom_code;
  const char* key;
};
constexpr std::array TOUCH_KEYS{TouchKey{"Space", " "}, TouchKey{"ArrowUp", "ArrowUp"},
                                TouchKey{"ArrowDown", "ArrowDown"}};

class WebBackend final : public backend::Backend {
 public:
  double now() override {
    const double now_ms = emscripten_get_now();
    const bool busy = now_ms - last_clock_ms_ < BUSY_READ_MS;
    last_clock_ms_ = now_ms;
    if (busy && now_ms - last_turn_ms_ >= CLOCK_YIELD_MS) yield_to_browser();
    return (now_ms - start_ms_) / 1000.0;
  }

  void sleep_us(std::int64_t microseconds) override {
    web_note_sleep(static_cast<double>(microseconds));
    const double deadline = emscripten_get_now() + static_cast<double>(microseconds) / 1000.0;
    present();
    for (;;) {
      look_around();
      const double left = deadline - emscripten_get_now();
      if (left <= 0) break;
      // In pieces while pads are connected, so that their pointer moves smoothly.
      rest(static_cast<int>(std::ceil(pads_.empty() ? left : std::min(left, PAD_LOOK_MS))));
    }
  }

  // The run's frame wait: the frame finished last is painted (the wait
  // measures from its own start, so painting never lengthens a frame), then
  // a timer sleeps until shortly before the wait's end.
  void sleep_until_near(double seconds) override {
    present();
    look_around();
    const double left = start_ms_ + seconds * 1000.0 - emscripten_get_now() - WAKE_AHEAD_MS;
    // The frame's next sleep (its 1 ms) wakes in a task of its own.
    if (left >= 1) rest(static_cast<int>(left), true);
  }

  void input_query() override {
    if (++asks_ > BUSY_ASKS) {
      present();
      rest(INPUT_REST_MS);
    } else if (emscripten_get_now() - last_turn_ms_ >= INPUT_YIELD_MS) {
      yield_to_browser();
    }
    look_around();
  }

  ScreenSize desktop_size() override {
    std::array<std::int32_t, 2> size{};
    web_game_size(size.data());
    return {size[0], size[1]};
  }

  bool open_screen(std::int32_t width, std::int32_t height, bool) override {
    // Full screen needs the player's click or F11; the canvas fills the page meanwhile.
    if (web_open_canvas(width, height) == 0) return false;
    width_ = width;
    height_ = height;
    taken_.forget();
    rgba_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return true;
  }

  void close_screen() override {
    web_close_canvas();
    width_ = 0;
    height_ = 0;
  }

  void set_title(std::string_view cp437_title) override {
    web_set_title(backend::utf8_from_cp437(cp437_title).c_str());
  }

  int run(void (*game_entry)()) {
    const WebSound sound;
    backend::install(this);
    listen(true);
    const backend::Outcome outcome = backend::run_guarded([&] {
      if (::chdir(PLAY_FOLDER) != 0) raise_error(ERROR_FILE_NOT_FOUND);
      game_entry();
    });
    close_screen();
    listen(false);
    std::fputs(outcome.report.c_str(), stderr);
    std::fflush(stderr);
    web_program_ended(outcome.status, outcome.report.c_str());
    backend::install(nullptr);
    return outcome.status;
  }

 private:
  // --- the browser's turns -------------------------------------------------

  void turn_taken() {
    last_turn_ms_ = emscripten_get_now();
    asks_ = 0;
  }

  void yield_to_browser() {
    present();
    web_yield();
    turn_taken();
  }

  // Sleeps `ms` (at least 1) on a timer. Timers set in a timer's task are
  // held back to 4 ms from the fifth in a row; a wake in a task of its own
  // (`direct` false) starts the row anew.
  void rest(int ms, bool direct = false) {
    web_sleep(std::max(ms, 1), direct ? 1 : 0);
    turn_taken();
  }

  // What the game does not tell the backend by a call of its own: whether
  // the name entry runs, and the gamepads.
  void look_around() {
    if (const bool entry = backend::text_entry_active(); entry != text_entry_) {
      text_entry_ = entry;
      web_text_entry(entry ? 1 : 0);
      hold_touch_keys();
    }
    look_at_pads();
  }

  // --- presenting ----------------------------------------------------------

  // The rows of the last completed frame that changed since the last take,
  // as the canvas's R, G, B, A bytes, to be painted at the display's next frame.
  void present() {
    const double started = emscripten_get_now();
    if (started - presented_ms_ < PRESENT_INTERVAL_MS) return;
    presented_ms_ = started;
    if (!taken_.take()) return;
    const backend::Rows rows = taken_.changed();
    const ScreenSize size = taken_.size();
    if (rows.empty() || size.width != width_ || size.height != height_) return;
    const auto width = static_cast<std::size_t>(width_);
    for (std::int32_t y = rows.first; y < rows.end; ++y) {
      to_rgba(taken_.row(y), rgba_.data() + static_cast<std::size_t>(y) * width, width);
    }
    web_paint(rgba_.data(), width_, rows.first, rows.end, started);
  }

  // --- input ---------------------------------------------------------------

  // Registers the page's event callbacks, or with `on` false removes them.
  void listen(bool on) {
    void* self = on ? this : nullptr;
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(window, self, true, on ? on_key : nullptr);
    emscripten_set_keyup_callback(window, self, true, on ? on_key : nullptr);
    // The window's own focus only (element focus changes are no business of the game's).
    emscripten_set_blur_callback(window, self, false, on ? on_focus : nullptr);
    emscripten_set_focus_callback(window, self, false, on ? on_focus : nullptr);
    emscripten_set_visibilitychange_callback(self, true, on ? on_visibility : nullptr);
    for (const auto set : {emscripten_set_mousedown_callback_on_thread, emscripten_set_mouseup_callback_on_thread,
                           emscripten_set_mousemove_callback_on_thread, emscripten_set_mouseenter_callback_on_thread,
                           emscripten_set_mouseleave_callback_on_thread}) {
      set(CANVAS, self, true, on ? on_mouse : nullptr, EM_CALLBACK_THREAD_CONTEXT_CALLING_THREAD);
    }
    for (const auto set : {emscripten_set_touchstart_callback_on_thread, emscripten_set_touchmove_callback_on_thread,
                           emscripten_set_touchend_callback_on_thread, emscripten_set_touchcancel_callback_on_thread}) {
      set(CANVAS, self, true, on ? on_touch : nullptr, EM_CALLBACK_THREAD_CONTEXT_CALLING_THREAD);
    }
  }

  static EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* event, void*) {
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
      press_key(event->code, event->key, event->ctrlKey, event->altKey, event->metaKey);
    } else {
      backend::key_up(backend::usb_usage_of(event->code));
    }
    return !browser_key(*event);  // true: the page does nothing with the key (no scrolling, not even a host page's)
  }

  static EM_BOOL on_focus(int type, const EmscriptenFocusEvent*, void*) {
    backend::set_focus(type == EMSCRIPTEN_EVENT_FOCUS);
    return false;
  }

  // A hidden page has lost the focus; shown again, it has it back only if
  // its window has (otherwise the window's focus event brings it).
  static EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* event, void* self) {
    auto& backend = *static_cast<WebBackend*>(self);
    if (event->hidden) {
      backend::set_focus(false);
      backend.touches_.clear();
      backend.hold_touch_keys();
      backend::set_mouse(MouseState{});
    } else if (web_page_focused() != 0) {
      backend::set_focus(true);
    }
    return false;
  }

  // The canvas's size on the page in CSS pixels, read once an event: each
  // read asks the page for its layout.
  struct CssSize {
    double width = 0;
    double height = 0;
  };
  static CssSize canvas_css_size() {
    CssSize size;
    emscripten_get_element_css_size(CANVAS, &size.width, &size.height);
    return size;
  }

  // A place on the canvas (CSS pixels from its top left corner) in game
  // pixels: the canvas shows the game scaled, letterboxed in the page.
  std::optional<PointerPosition> game_point(double css_x, double css_y, CssSize canvas) const {
    if (canvas.width <= 0 || canvas.height <= 0) return std::nullopt;
    const double x = std::floor(css_x * width_ / canvas.width);
    const double y = std::floor(css_y * height_ / canvas.height);
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
    return PointerPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  }

  // Clicking the game leaves the page's default alone, so that a page in
  // another's frame takes the keyboard's focus with it.
  static EM_BOOL on_mouse(int type, const EmscriptenMouseEvent* event, void* self) {
    auto& backend = *static_cast<WebBackend*>(self);
    MouseState mouse;  // -1 in every field: outside the canvas
    if (type != EMSCRIPTEN_EVENT_MOUSELEAVE) {
      if (const std::optional<PointerPosition> point =
              backend.game_point(event->targetX, event->targetY, canvas_css_size())) {
        mouse = {point->x, point->y, event->buttons & 7};  // the DOM's bits are ours: 1 left, 2 right, 4 middle
      }
    }
    backend.mouse_buttons_ = std::max(mouse.buttons, 0);
    backend::set_mouse(mouse);
    return false;
  }

  // Fingers on the game: the first one is the left mouse button where it
  // is, and together they hold the keys of TOUCH_KEYS (none while the name
  // entry runs, whose keys come from the page's text field). A finger that
  // slides off the game holds on at its edge. The page does nothing with a
  // touch: no scrolling, zooming, selecting or mouse events of its own.
  static EM_BOOL on_touch(int type, const EmscriptenTouchEvent* event, void* self) {
    auto& backend = *static_cast<WebBackend*>(self);
    const bool lifted = type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL;
    const CssSize canvas = lifted ? CssSize{} : canvas_css_size();
    for (int i = 0; i < event->numTouches; ++i) {
      const EmscriptenTouchPoint& touch = event->touches[i];
      if (!touch.isChanged) continue;
      if (lifted) {
        backend.touches_.erase(touch.identifier);
      } else {
        const double x = std::clamp<double>(touch.targetX, 0, std::max(canvas.width - 1, 0.0));
        const double y = std::clamp<double>(touch.targetY, 0, std::max(canvas.height - 1, 0.0));
        if (const std::optional<PointerPosition> point = backend.game_point(x, y, canvas)) {
          backend.touches_[touch.identifier] = *point;
          backend.last_touch_ = *point;
        }
      }
    }
    const PointerPosition at = backend.touches_.empty() ? backend.last_touch_ : backend.touches_.begin()->second;
    backend::set_mouse({at.x, at.y, backend.touches_.empty() ? 0 : 1});
    backend.hold_touch_keys();
    return true;
  }

  void hold_touch_keys() {
    std::array<bool, TOUCH_KEYS.size()> held{};
    if (!text_entry_) {
      for (const auto& [id, point] : touches_) {
        held[0] = true;
        held[point.y < height_ / 2.0 ? 1 : 2] = true;
      }
    }
    for (std::size_t k = 0; k < TOUCH_KEYS.size(); ++k) {
      if (held[k] == touch_held_[k]) continue;
      if (held[k]) {
        press_key(TOUCH_KEYS[k].dom_code, TOUCH_KEYS[k].key, false, false, false);
      } else {
        backend::key_up(backend::usb_usage_of(TOUCH_KEYS[k].dom_code));
      }
    }
    touch_held_ = held;
  }

  // The gamepads of the standard layout, about every PAD_LOOK_MS: each
  // connected one reported when it changed, one that is gone removed; their
  // sticks and D-pads move the pointer, which the page shows.
  void look_at_pads() {
    const double now_ms = emscripten_get_now();
    if (now_ms - pads_looked_ms_ < PAD_LOOK_MS) return;
    const double seconds = (now_ms - pads_looked_ms_) / 1000.0;
    pads_looked_ms_ = now_ms;
    std::array<WebPad, MOST_PADS> read{};
    const int count = web_read_pads(read.data(), MOST_PADS);
    std::map<int, backend::PadState> connected;
    for (const WebPad& pad : std::span(read).first(static_cast<std::size_t>(count))) {
      const backend::PadState state = pad_state(pad);
      connected[pad.index] = state;
      if (const auto known = pads_.find(pad.index); known == pads_.end() || known->second != state) {
        backend::set_pad(pad.index, state);
      }
    }
    for (const auto& [id, state] : pads_) {
      if (!connected.contains(id)) backend::remove_pad(id);
    }
    pads_ = std::move(connected);
    if (pads_.empty() || width_ < 1) return;
    const std::optional<PointerPosition> pointer = backend::pad_pointer_step(std::min(seconds, 0.1), {width_, height_});
    if (!pointer) return;
    backend::set_mouse({pointer->x, pointer->y, mouse_buttons_});
    web_show_pointer(pointer->x, pointer->y);
  }

  // --- stored files ----------------------------------------------------------

  // A game's path as the key of its stored copy: relative to the working
  // folder, with "/" between folders.
  static std::string storage_key(std::string_view path) {
    std::string key{path};
    for (char& c : key) {
      if (c == '\\') c = '/';
    }
    return key;
  }

 public:
  void lock_file(std::string_view path) override {
    const std::string key = storage_key(path);
    web_storage_lock(key.c_str(), (std::string{PLAY_FOLDER} + "/" + key).c_str());
  }

  void unlock_file(std::string_view path) override { web_storage_unlock(storage_key(path).c_str()); }

  void keep_file(std::string_view path) override {
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->size()));
    if (file->read(std::as_writable_bytes(std::span(bytes))) != bytes.size()) return;
    web_storage_keep(storage_key(path).c_str(), bytes.data(), static_cast<int>(bytes.size()));
  }

 private:
  static constexpr const char* CANVAS = "#canvas";

  const double start_ms_ = emscripten_get_now();
  double last_turn_ms_ = start_ms_;  // when the browser last had its turn (a yield or a sleep)
  double last_clock_ms_ = start_ms_;
  int asks_ = 0;  // asks for input since then
  std::int32_t width_ = 0;  // the game's size, the canvas's pixels
  std::int32_t height_ = 0;
  double presented_ms_ = 0;          // when the last frame was taken (or a take tried)
  backend::TakenFrame taken_;        // the last frame taken from the core whole
  std::vector<std::uint32_t> rgba_;  // the same as the canvas's RGBA bytes
  bool text_entry_ = false;          // the name entry runs, as the page was last told
  std::map<int, PointerPosition> touches_;  // the fingers on the game, by the browser's identifier
  PointerPosition last_touch_;              // where the last finger was
  std::array<bool, TOUCH_KEYS.size()> touch_held_{};
  std::int32_t mouse_buttons_ = 0;            // the mouse's own buttons, for the pads' pointer
  std::map<int, backend::PadState> pads_;     // the connected pads by their index, as last reported
  double pads_looked_ms_ = start_ms_;
};

}  // namespace

int run_program(void (*game_entry)()) {
  static WebBackend backend;  // the page's callbacks may outlive the call
  return backend.run(game_entry);
}

}  // namespace platform

// For the page's text field of the name entry: whether a character can be
// typed there (the game's font has it, with a code page 437 code of 32 or more).
extern "C" EMSCRIPTEN_KEEPALIVE int web_typeable(int code_point) {
  return code_point > 0 && platform::backend::cp437_from_unicode(static_cast<char32_t>(code_point)) >= 32 ? 1 : 0;
}
