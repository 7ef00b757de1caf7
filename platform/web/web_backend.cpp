// The web backend: the game compiled to WebAssembly in a browser page.
// Everything runs on the page's one thread. The game's blocking loops stay
// as they are; Asyncify lets the browser run while the game sleeps, reads
// the clock or polls its input, and at those moments the backend paints the
// last completed frame onto the canvas and the page's key and mouse events
// reach the core. Each saved file is kept on its own in the browser's
// storage (web_storage.js), under a lock that the page's tabs share.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/web/web_sound.h"

// The browser side, in web_library.js.
extern "C" {
void web_yield();  // lets the browser run its waiting tasks, then returns
void web_note_sleep(double microseconds);
int web_canvas_width();
int web_canvas_height();
int web_open_canvas(int width, int height);
void web_close_canvas();
void web_set_title(const char* utf8);
void web_paint(const std::uint32_t* rgba, int width, int height, double started_ms);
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

// The game's working folder: its data is packed there.
constexpr const char* PLAY_FOLDER = "/tandrel";

// A busy wait on the clock (reads closer together than BUSY_READ_MS) lets
// the browser run at most every CLOCK_YIELD_MS; a lone read, as the drawing
// of a frame makes, never does. A poll of the input (M_WAIT's loop) lets it
// run less often, so that a run frame's few polls after its drawing never
// land on a paint: the frame's paint and the browser's work fall into the
// next frame's wait, which absorbs them.
constexpr double BUSY_READ_MS = 0.1;
constexpr double CLOCK_YIELD_MS = 4.0;
constexpr double INPUT_YIELD_MS = 10.0;
// Sleeps this long or longer use a timer and paint first; shorter ones
// (the run frame's 1 ms) only let waiting tasks run, as a browser's timers
// are held back to 4 ms when they follow one another.
constexpr double TIMER_SLEEP_MS = 4.0;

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

class WebBackend final : public backend::Backend {
 public:
  double now() override {
    const double now_ms = emscripten_get_now();
    const bool busy = now_ms - last_clock_ms_ < BUSY_READ_MS;
    last_clock_ms_ = now_ms;
    if (busy && now_ms - last_yield_ms_ >= CLOCK_YIELD_MS) yield_to_browser();
    return (now_ms - start_ms_) / 1000.0;
  }

  void sleep_us(std::int64_t microseconds) override {
    web_note_sleep(static_cast<double>(microseconds));
    const double deadline = emscripten_get_now() + static_cast<double>(microseconds) / 1000.0;
    if (static_cast<double>(microseconds) >= TIMER_SLEEP_MS * 1000.0) {
      present();
      const double left = deadline - emscripten_get_now();
      if (left >= 1.0) emscripten_sleep(static_cast<unsigned>(left));
    }
    do {
      web_yield();
    } while (emscripten_get_now() < deadline);
    last_yield_ms_ = emscripten_get_now();
  }

  void input_query() override {
    if (emscripten_get_now() - last_yield_ms_ >= INPUT_YIELD_MS) yield_to_browser();
  }

  ScreenSize desktop_size() override { return {web_canvas_width(), web_canvas_height()}; }

  bool open_screen(std::int32_t width, std::int32_t height, bool) override {
    // Full screen needs the player's click or F11; the canvas fills the window meanwhile.
    if (web_open_canvas(width, height) == 0) return false;
    width_ = width;
    height_ = height;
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
  // --- presenting ----------------------------------------------------------

  // The one use of the core's presenter side: the last completed frame, when
  // it changed since the last call and no screen lock is held.
  bool take_frame() { return backend::copy_frame_if_changed(frame_, frame_size_); }

  void present() {
    const double started = emscripten_get_now();
    if (!take_frame() || frame_size_.width != width_ || frame_size_.height != height_) return;
    // 0xAARRGGBB words as the canvas's R, G, B, A bytes, opaque.
    for (std::uint32_t& pixel : frame_) {
      pixel = 0xFF000000u | (pixel & 0x0000FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
    }
    web_paint(frame_.data(), width_, height_, started);
  }

  void yield_to_browser() {
    present();
    web_yield();
    last_yield_ms_ = emscripten_get_now();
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
  }

  static EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* event, void*) {
    const int usage = backend::usb_usage_of(event->code);
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
      // The page names the character with the key; a keypad key that types one has Num Lock on.
      const char32_t character = single_character(event->key);
      const backend::KeyModifiers modifiers{static_cast<bool>(event->ctrlKey), static_cast<bool>(event->altKey),
                                            static_cast<bool>(event->metaKey), character != 0};
      const int code = backend::key_down(usage, modifiers, character);
      const std::string typed = character != 0 ? backend::key_text(event->key) : std::string{};
      web_note_key(event->code, code, typed.c_str());
    } else {
      backend::key_up(usage);
    }
    return !browser_key(*event);  // true: the page does nothing with the key
  }

  static EM_BOOL on_focus(int type, const EmscriptenFocusEvent*, void*) {
    backend::set_focus(type == EMSCRIPTEN_EVENT_FOCUS);
    return false;
  }

  static EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* event, void*) {
    if (event->hidden) {
      backend::set_focus(false);
      backend::set_mouse(MouseState{});
    }
    return false;
  }

  static EM_BOOL on_mouse(int type, const EmscriptenMouseEvent* event, void* self) {
    const auto& backend = *static_cast<WebBackend*>(self);
    double css_width = 0;
    double css_height = 0;
    emscripten_get_element_css_size(CANVAS, &css_width, &css_height);
    MouseState mouse;  // -1 in every field: outside the canvas
    if (type != EMSCRIPTEN_EVENT_MOUSELEAVE && css_width > 0 && css_height > 0) {
      // The canvas may be shown larger or smaller than its pixels (full screen).
      const auto x = static_cast<std::int32_t>(static_cast<double>(event->targetX) * backend.width_ / css_width);
      const auto y = static_cast<std::int32_t>(static_cast<double>(event->targetY) * backend.height_ / css_height);
      if (x >= 0 && y >= 0 && x < backend.width_ && y < backend.height_) {
        mouse = {x, y, event->buttons & 7};  // the DOM's bits are ours: 1 left, 2 right, 4 middle
      }
    }
    backend::set_mouse(mouse);
    return type == EMSCRIPTEN_EVENT_MOUSEDOWN;  // no text selection or focus change on a click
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
  double last_yield_ms_ = start_ms_;
  double last_clock_ms_ = start_ms_;
  std::int32_t width_ = 0;  // the canvas's pixels
  std::int32_t height_ = 0;
  std::vector<std::uint32_t> frame_;  // the last frame taken, made RGBA for the canvas
  ScreenSize frame_size_;
};

}  // namespace

int run_program(void (*game_entry)()) {
  static WebBackend backend;  // the page's callbacks may outlive the call
  return backend.run(game_entry);
}

}  // namespace platform
