// The key queue, held keys, the mouse, the focus, the close request,
// sleeping, the clock and the random source, and the choice of backend.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/backend.h"
#include "platform/core.h"
#include "platform/platform.h"

namespace platform {

namespace core {

Input& input() {
  static Input instance;
  return instance;
}

void push_key_locked(Input& in, int code) {
  if (in.count == KEY_QUEUE_LIMIT) {  // a full queue drops its oldest key
    in.first = (in.first + 1) % KEY_QUEUE_LIMIT;
    --in.count;
  }
  in.queue[(in.first + in.count) % KEY_QUEUE_LIMIT] = code;
  ++in.count;
  in.key_event = true;
  if (code == KEY_CLOSE_WINDOW) in.close_requested = true;
  if (!in.text_entry) backend::switch_sound_on_m(code);  // in the name entry, M is a letter
}

void hold_locked(Input& in, HoldSource source, int scan_code, bool down) {
  if (scan_code < 0 || scan_code > 255) return;
  std::uint8_t& holders = in.holders[static_cast<std::size_t>(scan_code)];
  if (down && holders == 0) in.tapped[static_cast<std::size_t>(scan_code)] = true;
  holders = static_cast<std::uint8_t>(down ? holders | source : holders & ~source);
}

void update_mouse_locked(Input& in) {
  MouseState mouse = in.real_mouse;
  if (mouse.buttons >= 0) mouse.buttons |= in.pad_buttons;  // a pad clicks where the pointer is
  const std::int32_t was_down = std::max(in.mouse.buttons, 0);
  if (mouse.buttons > 0 && (mouse.buttons & ~was_down) != 0 && !in.unseen_press) in.unseen_press = mouse;
  in.mouse = mouse;
}

}  // namespace core

namespace {

using core::Input;
using core::input;
using core::KEY_QUEUE_LIMIT;

constexpr std::int64_t LOOK_INTERVAL_US = 50'000;
constexpr std::int64_t WAIT_KEY_INTERVAL_US = 10'000;

// A signal that asks the program to close enters the queue as the window's
// close request does, the first time the game's thread looks.
void notice_close_signal_locked(Input& in) {
  if (!in.close_requested && core::close_signal_caught()) core::push_key_locked(in, KEY_CLOSE_WINDOW);
}

std::optional<int> take_key() {
  backend::current().input_query();
  Input& in = input();
  std::lock_guard guard{in.mutex};
  notice_close_signal_locked(in);
  in.key_event = false;
  if (in.count == 0) return std::nullopt;
  const int code = in.queue[in.first];
  in.first = (in.first + 1) % KEY_QUEUE_LIMIT;
  --in.count;
  return code;
}

// A look at the key event: whether it was raised; it is lowered either way.
// After a close request it is always found raised.
bool look_at_key_event() {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  notice_close_signal_locked(in);
  const bool raised = in.key_event || in.close_requested;
  in.key_event = false;
  return raised;
}

// A wait for a key ended on a key: the keys pressed meanwhile were that
// key, no taps for the next key_held.
void forget_taps() {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  in.tapped.fill(false);
}

// The backend when none is installed: the real clock, real sleeping, no display.
class PlainBackend final : public backend::RealTime {
 public:
  ScreenSize desktop_size() override { return {}; }
  bool open_screen(std::int32_t, std::int32_t, bool) override { return true; }
  void close_screen() override {}
  void set_title(std::string_view) override {}
};

std::atomic<backend::Backend*> installed{nullptr};

// xoshiro256**, seeded through splitmix64.
class Random {
 public:
  explicit Random(std::uint64_t seed) { reseed(seed); }
  void reseed(std::uint64_t seed) {
    for (auto& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  std::uint64_t next() {
    const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }

 private:
  std::array<std::uint64_t, 4> state_{};
};

// Chosen so that the first row after start shows every obstacle picture of the shipped maps.
constexpr std::uint64_t START_SEED = 0x54616E6472656CB5ull;

Random& random_source() {
  static Random instance{START_SEED};
  return instance;
}

}  // namespace

namespace backend {

void install(Backend* backend) { installed.store(backend); }

Backend& current() {
  static PlainBackend plain;
  Backend* backend = installed.load();
  return backend != nullptr ? *backend : plain;
}

void push_key(int code) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  core::push_key_locked(in, code);
}

void set_key_held(int scan_code, bool down) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  core::hold_locked(in, core::HOLD_SCRIPT, scan_code, down);
}

bool text_entry_active() {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  return in.text_entry;
}

void set_mouse(MouseState mouse) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  in.real_mouse = mouse;
  core::update_mouse_locked(in);
}

void set_focus(bool focused) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  if (!focused) {
    // The keys let go elsewhere never come up here.
    core::release_keyboard_locked(in);
    core::release_pads_locked(in);
    for (int code = 0; code < 256; ++code) core::hold_locked(in, core::HOLD_SCRIPT, code, false);
    in.tapped.fill(false);
  }
  in.focused = focused;
}

void reset_core() {
  {
    Input& in = input();
    std::lock_guard guard{in.mutex};
    static_cast<core::InputFields&>(in) = core::InputFields{};
  }
  core::reset_close_signal();
  random_source().reseed(START_SEED);
  reset_screen();
  reset_sound();
}

}  // namespace backend

ScreenSize desktop_size() { return backend::current().desktop_size(); }

MouseState poll_mouse() {
  backend::current().input_query();
  Input& in = input();
  std::lock_guard guard{in.mutex};
  const MouseState seen = in.unseen_press.value_or(in.mouse);
  in.unseen_press.reset();
  in.since_mouse_poll = 0;
  // A screen that reads the mouse is a menu: keys tapped there (with the
  // click that starts a run, by a pad or a touch) are no taps for a run.
  in.tapped.fill(false);
  return seen;
}

std::string read_key() {
  const std::optional<int> code = take_key();
  if (!code) return {};
  if (*code >= 0 && *code < 256) return std::string(1, static_cast<char>(*code));
  return std::string{'\xFF', static_cast<char>((*code >> 8) & 0xFF)};
}

int wait_key() {
  for (;;) {
    if (const std::optional<int> code = take_key()) {
      forget_taps();
      return *code;
    }
    if (close_requested()) return KEY_CLOSE_WINDOW;
    backend::current().waiting_for_key();
    backend::current().sleep_us(WAIT_KEY_INTERVAL_US);
  }
}

void begin_text_entry() {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  in.text_entry = true;
  in.first = 0;
  in.count = 0;
  in.key_event = false;
  in.usage_stale = in.usage_down;
}

void end_text_entry() {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  in.text_entry = false;
  in.usage_stale.fill(false);
}

bool key_held(int scan_code) {
  backend::current().input_query();
  if (scan_code < 0 || scan_code > 255) return false;
  Input& in = input();
  std::lock_guard guard{in.mutex};
  const auto code = static_cast<std::size_t>(scan_code);
  const bool held = in.holders[code] != 0 || in.tapped[code];
  in.tapped[code] = false;
  return held;
}

void sleep_ms(int ms) {
  backend::settle_sound_switch();
  backend::Backend& b = backend::current();
  if (ms == 0) return;
  if (ms < 0) {  // until the key event, looking at once and then every 50 ms
    while (!look_at_key_event()) {
      b.waiting_for_key();
      b.sleep_us(LOOK_INTERVAL_US);
    }
    forget_taps();
    return;
  }
  std::int64_t remaining = std::int64_t{ms} * 1000;
  if (ms >= 100) {  // 50 ms slices; a look before every slice but the last
    while (remaining > LOOK_INTERVAL_US) {
      if (look_at_key_event()) {
        forget_taps();
        return;
      }
      b.sleep_us(LOOK_INTERVAL_US);
      remaining -= LOOK_INTERVAL_US;
    }
  }
  b.sleep_us(remaining);
}

bool close_requested() {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  notice_close_signal_locked(in);
  return in.close_requested;
}

bool focus_lost() {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  return !in.focused;
}

void wait_for_focus() {
  backend::Backend& b = backend::current();
  for (;;) {
    {
      Input& in = input();
      std::lock_guard guard{in.mutex};
      notice_close_signal_locked(in);
      if (in.focused || in.close_requested) return;
    }
    b.waiting_for_key();
    b.sleep_us(LOOK_INTERVAL_US);
  }
}

double clock_seconds() { return backend::current().now(); }

void wait_until_past(double seconds) {
  backend::current().sleep_until_near(seconds);
  while (clock_seconds() <= seconds) {
  }
}

double random_real() {
  // The top 53 bits as a fraction: at most 1 - 2^-53, never 1.
  return static_cast<double>(random_source().next() >> 11) * 0x1.0p-53;
}

void reseed_random_from_clock() {
  const double now = clock_seconds();
  std::uint64_t bits = 0;
  std::memcpy(&bits, &now, sizeof bits);
  random_source().reseed(bits ^ START_SEED);
}

}  // namespace platform
