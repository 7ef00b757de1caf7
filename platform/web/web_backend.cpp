// The web backend: the game compiled to WebAssembly in a browser page.
// Everything runs on the page's one thread. The game's blocking loops stay
// as they are; Asyncify lets the browser run while the game sleeps, reads
// the clock or polls its input, and at those moments the backend paints the
// last completed frame onto the canvas and the page's key and mouse events
// reach the core. Saved map files are kept in the browser's IndexedDB.
#include <dirent.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/web/web_sound.h"

// The browser side, in web_library.js.
extern "C" {
void web_yield();       // lets the browser run its waiting tasks, then returns
int web_store_saves();  // writes the saved files to IndexedDB and waits: 1 when stored
void web_note_sleep(double microseconds);
int web_canvas_width();
int web_canvas_height();
int web_open_canvas(int width, int height);
void web_close_canvas();
void web_set_title(const char* utf8);
void web_paint(const std::uint32_t* rgba, int width, int height, double started_ms);
void web_program_ended(int status, const char* report);
}

namespace platform {

namespace {

// The game's working folder (its data is packed there) and the folder on
// IndexedDB that keeps the files a save writes, at the same relative paths.
constexpr const char* PLAY_FOLDER = "/tandrel";
constexpr const char* SAVE_FOLDER = "/saves";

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

// PC scan codes (set 1) of the keys by their DOM `code`; keys that share a
// code (Up and keypad 8) both hold it.
struct ScanCode {
  std::string_view dom;
  int pc;
};
constexpr std::array SCAN_CODES{
    ScanCode{"Escape", 1},
    ScanCode{"Digit1", 2},
    ScanCode{"Digit2", 3},
    ScanCode{"Digit3", 4},
    ScanCode{"Digit4", 5},
    ScanCode{"Digit5", 6},
    ScanCode{"Digit6", 7},
    ScanCode{"Digit7", 8},
    ScanCode{"Digit8", 9},
    ScanCode{"Digit9", 10},
    ScanCode{"Digit0", 11},
    ScanCode{"Minus", 12},
    ScanCode{"Equal", 13},
    ScanCode{"Backspace", 14},
    ScanCode{"Tab", 15},
    ScanCode{"KeyQ", 16},
    ScanCode{"KeyW", 17},
    ScanCode{"KeyE", 18},
    ScanCode{"KeyR", 19},
    ScanCode{"KeyT", 20},
    ScanCode{"KeyY", 21},
    ScanCode{"KeyU", 22},
    ScanCode{"KeyI", 23},
    ScanCode{"KeyO", 24},
    ScanCode{"KeyP", 25},
    ScanCode{"BracketLeft", 26},
    ScanCode{"BracketRight", 27},
    ScanCode{"Enter", 28},
    ScanCode{"NumpadEnter", 28},
    ScanCode{"ControlLeft", 29},
    ScanCode{"ControlRight", 29},
    ScanCode{"KeyA", 30},
    ScanCode{"KeyS", 31},
    ScanCode{"KeyD", 32},
    ScanCode{"KeyF", 33},
    ScanCode{"KeyG", 34},
    ScanCode{"KeyH", 35},
    ScanCode{"KeyJ", 36},
    ScanCode{"KeyK", 37},
    ScanCode{"KeyL", 38},
    ScanCode{"Semicolon", 39},
    ScanCode{"Quote", 40},
    ScanCode{"Backquote", 41},
    ScanCode{"ShiftLeft", 42},
    ScanCode{"Backslash", 43},
    ScanCode{"KeyZ", 44},
    ScanCode{"KeyX", 45},
    ScanCode{"KeyC", 46},
    ScanCode{"KeyV", 47},
    ScanCode{"KeyB", 48},
    ScanCode{"KeyN", 49},
    ScanCode{"KeyM", 50},
    ScanCode{"Comma", 51},
    ScanCode{"Period", 52},
    ScanCode{"Slash", 53},
    ScanCode{"NumpadDivide", 53},
    ScanCode{"ShiftRight", 54},
    ScanCode{"NumpadMultiply", 55},
    ScanCode{"AltLeft", 56},
    ScanCode{"AltRight", 56},
    ScanCode{"Space", 57},
    ScanCode{"CapsLock", 58},
    ScanCode{"F1", 59},
    ScanCode{"F2", 60},
    ScanCode{"F3", 61},
    ScanCode{"F4", 62},
    ScanCode{"F5", 63},
    ScanCode{"F6", 64},
    ScanCode{"F7", 65},
    ScanCode{"F8", 66},
    ScanCode{"F9", 67},
    ScanCode{"F10", 68},
    ScanCode{"NumLock", 69},
    ScanCode{"ScrollLock", 70},
    ScanCode{"Numpad7", 71},
    ScanCode{"Home", 71},
    ScanCode{"Numpad8", 72},
    ScanCode{"ArrowUp", 72},
    ScanCode{"Numpad9", 73},
    ScanCode{"PageUp", 73},
    ScanCode{"NumpadSubtract", 74},
    ScanCode{"Numpad4", 75},
    ScanCode{"ArrowLeft", 75},
    ScanCode{"Numpad5", 76},
    ScanCode{"Numpad6", 77},
    ScanCode{"ArrowRight", 77},
    ScanCode{"NumpadAdd", 78},
    ScanCode{"Numpad1", 79},
    ScanCode{"End", 79},
    ScanCode{"Numpad2", 80},
    ScanCode{"ArrowDown", 80},
    ScanCode{"Numpad3", 81},
    ScanCode{"PageDown", 81},
    ScanCode{"Numpad0", 82},
    ScanCode{"Insert", 82},
    ScanCode{"NumpadDecimal", 83},
    ScanCode{"Delete", 83},
    ScanCode{"IntlBackslash", 86},
    ScanCode{"F11", 87},
    ScanCode{"F12", 88},
};

int pc_scan_code(std::string_view dom_code) {
  for (const ScanCode& entry : SCAN_CODES) {
    if (entry.dom == dom_code) return entry.pc;
  }
  return 0;
}

// Keys without a character, by their DOM `key` (the keypad's arrows without
// Num Lock bring the same names), as queue codes.
struct NamedKey {
  std::string_view dom;
  int code;
};
constexpr std::array NAMED_KEYS{
    NamedKey{"Backspace", KEY_BACKSPACE},
    NamedKey{"Tab", 9},
    NamedKey{"Enter", KEY_ENTER},
    NamedKey{"Escape", KEY_ESCAPE},
    NamedKey{"ArrowUp", extended_key(72)},
    NamedKey{"ArrowDown", extended_key(80)},
    NamedKey{"ArrowLeft", extended_key(75)},
    NamedKey{"ArrowRight", extended_key(77)},
    NamedKey{"Home", extended_key(71)},
    NamedKey{"End", extended_key(79)},
    NamedKey{"PageUp", extended_key(73)},
    NamedKey{"PageDown", extended_key(81)},
    NamedKey{"Insert", extended_key(82)},
    NamedKey{"Delete", extended_key(83)},
    NamedKey{"F1", extended_key(59)},
    NamedKey{"F2", extended_key(60)},
    NamedKey{"F3", extended_key(61)},
    NamedKey{"F4", extended_key(62)},
    NamedKey{"F5", extended_key(63)},
    NamedKey{"F6", extended_key(64)},
    NamedKey{"F7", extended_key(65)},
    NamedKey{"F8", extended_key(66)},
    NamedKey{"F9", extended_key(67)},
    NamedKey{"F10", extended_key(68)},
    NamedKey{"F11", extended_key(133)},
    NamedKey{"F12", extended_key(134)},
};

// The code page 437 code of the one character a key types, or 0 (a named
// key, a shortcut, or a character without a code).
int typed_code(const EmscriptenKeyboardEvent& event) {
  if (event.metaKey || (event.ctrlKey && !event.altKey)) return 0;
  const std::string_view key = event.key;
  std::size_t characters = 0;  // UTF-8: every byte but a continuation byte starts one
  for (const char c : key) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  const std::string text = backend::cp437_from_utf8(key);
  return characters == 1 && text.size() == 1 ? static_cast<unsigned char>(text[0]) : 0;
}

// The queue code of a key press, or 0 when it enters no code.
int key_code(const EmscriptenKeyboardEvent& event) {
  const std::string_view key = event.key;
  for (const NamedKey& entry : NAMED_KEYS) {
    if (entry.dom == key) return entry.code;
  }
  const int typed = typed_code(event);
  return typed >= 32 ? typed : 0;
}

// Keys the browser keeps for itself (reload, developer tools, full screen,
// shortcuts); every other key belongs to the game and does nothing on the page.
bool browser_key(const EmscriptenKeyboardEvent& event) {
  const std::string_view key = event.key;
  const bool function_key = key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9';
  return function_key || event.ctrlKey || event.metaKey;
}

std::optional<std::string> read_file(const std::string& path) {
  std::optional<InputFile> file = InputFile::open(path);
  if (!file) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(file->size()), '\0');
  if (file->read(std::as_writable_bytes(std::span(bytes))) != bytes.size()) return std::nullopt;
  return bytes;
}

// Writes the file anew, making its folders: true when all of it is written.
// (A packed file cannot be written to, only replaced.)
bool write_file(const std::string& path, std::string_view bytes) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0777);
  }
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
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
    restore_saved_files();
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
    emscripten_set_blur_callback(window, self, true, on ? on_blur : nullptr);
    emscripten_set_visibilitychange_callback(self, true, on ? on_visibility : nullptr);
    for (const auto set : {emscripten_set_mousedown_callback_on_thread, emscripten_set_mouseup_callback_on_thread,
                           emscripten_set_mousemove_callback_on_thread, emscripten_set_mouseenter_callback_on_thread,
                           emscripten_set_mouseleave_callback_on_thread}) {
      set(CANVAS, self, true, on ? on_mouse : nullptr, EM_CALLBACK_THREAD_CONTEXT_CALLING_THREAD);
    }
  }

  static EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* event, void* self) {
    auto& backend = *static_cast<WebBackend*>(self);
    const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    backend.hold(event->code, down);
    if (down) {
      if (const int code = key_code(*event); code != 0) backend::push_key(code);
    }
    return !browser_key(*event);  // true: the page does nothing with the key
  }

  void hold(std::string_view dom_code, bool down) {
    const int pc = pc_scan_code(dom_code);
    if (pc == 0) return;
    for (std::size_t i = 0; i < SCAN_CODES.size(); ++i) {
      if (SCAN_CODES[i].dom == dom_code) held_[i] = down;
    }
    bool any = false;  // another key with the same code may still be down
    for (std::size_t i = 0; i < SCAN_CODES.size(); ++i) {
      if (SCAN_CODES[i].pc == pc && held_[i]) any = true;
    }
    backend::set_key_held(pc, any);
  }

  void release_keys() {
    held_.fill(false);
    backend::release_all_keys();
  }

  static EM_BOOL on_blur(int, const EmscriptenFocusEvent*, void* self) {
    static_cast<WebBackend*>(self)->release_keys();
    return false;
  }

  static EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* event, void* self) {
    if (event->hidden) {
      static_cast<WebBackend*>(self)->release_keys();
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

  // --- files ---------------------------------------------------------------

  // The saved files of earlier visits, loaded from IndexedDB before the
  // program started, replace the packed ones.
  static void restore_saved_files(const std::string& relative = "") {
    const std::string folder = std::string{SAVE_FOLDER} + "/" + relative;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = relative + (relative.empty() ? "" : "/") + name;
      if (entry->d_type == DT_DIR) {
        restore_saved_files(path);
      } else if (const std::optional<std::string> bytes = read_file(std::string{SAVE_FOLDER} + "/" + path)) {
        write_file(std::string{PLAY_FOLDER} + "/" + path, *bytes);
      }
    }
    ::closedir(listing);
  }

 public:
  // A copy of the replaced file in the IndexedDB folder, stored there before the save counts.
  bool keep_file(std::string_view path) override {
    std::string relative{path};
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    const std::optional<std::string> bytes = read_file(relative);
    return bytes && write_file(std::string{SAVE_FOLDER} + "/" + relative, *bytes) && web_store_saves() == 1;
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
  std::array<bool, SCAN_CODES.size()> held_{};
};

}  // namespace

int run_program(void (*game_entry)()) {
  static WebBackend backend;  // the page's callbacks may outlive the call
  return backend.run(game_entry);
}

}  // namespace platform
