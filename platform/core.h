// The platform's common code among its own files (input.cpp, keys.cpp,
// pads.cpp, signals.cpp): the input state that the backends fill and the
// game reads. Neither the game nor a backend includes this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/backend.h"
#include "platform/platform.h"

namespace platform::core {

inline constexpr std::size_t KEY_QUEUE_LIMIT = 15;
// Physical keys by USB HID usage (SDL's scancodes): the keyboard's own keys lie below.
inline constexpr std::size_t USAGE_LIMIT = 256;

// Who holds a PC scan code down; a code is held while any of them holds it.
enum HoldSource : std::uint8_t {
  HOLD_SCRIPT = 1,    // set_key_held (the headless backend's script)
  HOLD_KEYBOARD = 2,  // a physical key with that code
  HOLD_PADS = 4,      // a pad's button or stick
};

// Filled by the backend (possibly from its own thread), read by the game;
// every field under Input's mutex.
struct InputFields {
  std::array<int, KEY_QUEUE_LIMIT> queue{};  // a ring of the waiting keys
  std::size_t first = 0;
  std::size_t count = 0;
  bool key_event = false;
  bool close_requested = false;  // latched by the first KEY_CLOSE_WINDOW

  std::array<std::uint8_t, 256> holders{};  // HoldSource bits of each scan code
  // Scan codes that went down since their last key_held ask: a tap between
  // two asks is reported held by the next.
  std::array<bool, 256> tapped{};

  std::array<bool, USAGE_LIMIT> usage_down{};  // physical keys down now
  // Physical keys down since before the name entry began: they type nothing until let go.
  std::array<bool, USAGE_LIMIT> usage_stale{};
  bool drop_next_text = false;  // the text of the last key press is not typed (a shortcut, a stale key)
  bool text_entry = false;      // between begin_text_entry and end_text_entry

  MouseState real_mouse{};  // as the backend reports it
  std::int32_t pad_buttons = 0;  // mouse buttons held by pads (their south buttons)
  MouseState mouse{};            // the two together, as poll_mouse reports it
  // The mouse at the first press since the last poll: the next poll reports
  // it even when the button was released meanwhile, so no click is lost.
  std::optional<MouseState> unseen_press;
  double since_mouse_poll = 0;  // seconds of pad pointer steps since the game last polled the mouse

  std::map<int, backend::PadState> pads;  // the connected pads by the backend's id
  double pointer_x = -1;                  // the pads' pointer in screen pixels, with its fraction
  double pointer_y = -1;
  double pointer_push_seconds = 0;  // how long a pad has pushed the pointer without a pause

  bool focused = true;  // the window has the keyboard focus
};
struct Input : InputFields {
  std::mutex mutex;
};

Input& input();

// With input().mutex held:
void push_key_locked(Input& in, int code);
void hold_locked(Input& in, HoldSource source, int scan_code, bool down);
void update_mouse_locked(Input& in);  // `mouse` from `real_mouse` and `pad_buttons`
void release_keyboard_locked(Input& in);
void release_pads_locked(Input& in);

// Whether SIGTERM, SIGHUP or SIGINT came while a CloseSignals lives (signals.cpp).
bool close_signal_caught();
void reset_close_signal();

}  // namespace platform::core

namespace platform::backend {
void reset_screen();         // screen.cpp
void reset_sound();          // sound.cpp
void settle_sound_switch();  // sound.cpp: the M key's presses taken into account at a sleep
}  // namespace platform::backend
