// The keyboard's one translation, for every backend: a physical key (its
// USB HID usage) to the PC scan code it holds and the queue code it enters,
// and typed text to code page 437 characters.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/core.h"
#include "platform/platform.h"

namespace platform {

namespace {

using core::Input;
using core::input;

// A physical key: its USB HID usage (SDL_SCANCODE_*), its KeyboardEvent.code
// name, the PC scan code (set 1) it holds, and the queue code of a key that
// types no character (0 for one that does). A keypad key enters its code
// only without Num Lock; with it, it types its digit. Keys may share a scan
// code (Up and keypad 8 both hold 72).
struct PhysicalKey {
  // Index into in.usage_down and in.usage_stale; known_usage admits only 1 up to USAGE_LIMIT - 1,
  // and the table's usages run from 4 to 230.
  std::uint8_t usage;
  std::string_view dom_code;
  std::uint8_t scan_code;
  // What key_down enters when Ctrl is not held alone: F1 enters extended_key(59) = 59 * 256 + 255
  // = 15359, while a character key's 0 leaves its character to key_text.
  int queue_code;
  // When set and Num Lock is on, key_down enters nothing, so the digit arrives only through
  // key_text; Numpad5 is false because its queue code is 0 either way.
  bool keypad;
};

// Tab's queue code: key_text drops every character below 32, so Tab, Enter, Backspace and Escape
// reach the queue only through these codes.
constexpr int TAB = 9;

// Searched linearly by usage in physical_key, by name in usb_usage_of and by scan code in
// hold_scan_code_locked; each usage and each name appears once, so the order of rows does not
// change any lookup.
constexpr std::array PHYSICAL_KEYS{
    PhysicalKey{41, "Escape", 1, KEY_ESCAPE, false},
    PhysicalKey{30, "Digit1", 2, 0, false},
    PhysicalKey{31, "Digit2", 3, 0, false},
    PhysicalKey{32, "Digit3", 4, 0, false},
    PhysicalKey{33, "Digit4", 5, 0, false},
    PhysicalKey{34, "Digit5", 6, 0, false},
    PhysicalKey{35, "Digit6", 7, 0, false},
    PhysicalKey{36, "Digit7", 8, 0, false},
    PhysicalKey{37, "Digit8", 9, 0, false},
    PhysicalKey{38, "Digit9", 10, 0, false},
    PhysicalKey{39, "Digit0", 11, 0, false},
    PhysicalKey{45, "Minus", 12, 0, false},
    PhysicalKey{46, "Equal", 13, 0, false},
    PhysicalKey{42, "Backspace", 14, KEY_BACKSPACE, false},
    PhysicalKey{43, "Tab", 15, TAB, false},
    PhysicalKey{20, "KeyQ", 16, 0, false},
    PhysicalKey{26, "KeyW", 17, 0, false},
    PhysicalKey{8, "KeyE", 18, 0, false},
    PhysicalKey{21, "KeyR", 19, 0, false},
    PhysicalKey{23, "KeyT", 20, 0, false},
    PhysicalKey{28, "KeyY", 21, 0, false},
    PhysicalKey{24, "KeyU", 22, 0, false},
    PhysicalKey{12, "KeyI", 23, 0, false},
    PhysicalKey{18, "KeyO", 24, 0, false},
    PhysicalKey{19, "KeyP", 25, 0, false},
    PhysicalKey{47, "BracketLeft", 26, 0, false},
    PhysicalKey{48, "BracketRight", 27, 0, false},
    PhysicalKey{40, "Enter", 28, KEY_ENTER, false},
    PhysicalKey{88, "NumpadEnter", 28, KEY_ENTER, false},
    PhysicalKey{224, "ControlLeft", 29, 0, false},
    PhysicalKey{228, "ControlRight", 29, 0, false},
    PhysicalKey{4, "KeyA", 30, 0, false},
    PhysicalKey{22, "KeyS", 31, 0, false},
    PhysicalKey{7, "KeyD", 32, 0, false},
    PhysicalKey{9, "KeyF", 33, 0, false},
    PhysicalKey{10, "KeyG", 34, 0, false},
    PhysicalKey{11, "KeyH", 35, 0, false},
    PhysicalKey{13, "KeyJ", 36, 0, false},
    PhysicalKey{14, "KeyK", 37, 0, false},
    PhysicalKey{15, "KeyL", 38, 0, false},
    PhysicalKey{51, "Semicolon", 39, 0, false},
    PhysicalKey{52, "Quote", 40, 0, false},
    PhysicalKey{53, "Backquote", 41, 0, false},
    PhysicalKey{225, "ShiftLeft", 42, 0, false},
    PhysicalKey{49, "Backslash", 43, 0, false},
    PhysicalKey{29, "KeyZ", 44, 0, false},
    PhysicalKey{27, "KeyX", 45, 0, false},
    PhysicalKey{6, "KeyC", 46, 0, false},
    PhysicalKey{25, "KeyV", 47, 0, false},
    PhysicalKey{5, "KeyB", 48, 0, false},
    PhysicalKey{17, "KeyN", 49, 0, false},
    PhysicalKey{16, "KeyM", 50, 0, false},
    PhysicalKey{54, "Comma", 51, 0, false},
    PhysicalKey{55, "Period", 52, 0, false},
    PhysicalKey{56, "Slash", 53, 0, false},
    PhysicalKey{84, "NumpadDivide", 53, 0, false},
    PhysicalKey{229, "ShiftRight", 54, 0, false},
    PhysicalKey{85, "NumpadMultiply", 55, 0, false},
    PhysicalKey{226, "AltLeft", 56, 0, false},
    PhysicalKey{230, "AltRight", 56, 0, false},
    PhysicalKey{44, "Space", 57, 0, false},
    PhysicalKey{57, "CapsLock", 58, 0, false},
    PhysicalKey{58, "F1", 59, extended_key(59), false},
    PhysicalKey{59, "F2", 60, extended_key(60), false},
    PhysicalKey{60, "F3", 61, extended_key(61), false},
    PhysicalKey{61, "F4", 62, extended_key(62), false},
    PhysicalKey{62, "F5", 63, extended_key(63), false},
    PhysicalKey{63, "F6", 64, extended_key(64), false},
    PhysicalKey{64, "F7", 65, extended_key(65), false},
    PhysicalKey{65, "F8", 66, extended_key(66), false},
    PhysicalKey{66, "F9", 67, extended_key(67), false},
    PhysicalKey{67, "F10", 68, extended_key(68), false},
    PhysicalKey{83, "NumLock", 69, 0, false},
    PhysicalKey{71, "ScrollLock", 70, 0, false},
    PhysicalKey{95, "Numpad7", 71, extended_key(71), true},
    PhysicalKey{74, "Home", 71, extended_key(71), false},
    PhysicalKey{96, "Numpad8", 72, extended_key(72), true},
    PhysicalKey{82, "ArrowUp", 72, extended_key(72), false},
    PhysicalKey{97, "Numpad9", 73, extended_key(73), true},
    PhysicalKey{75, "PageUp", 73, extended_key(73), false},
    PhysicalKey{86, "NumpadSubtract", 74, 0, false},
    PhysicalKey{92, "Numpad4", 75, extended_key(75), true},
    PhysicalKey{80, "ArrowLeft", 75, extended_key(75), false},
    PhysicalKey{93, "Numpad5", 76, 0, false},
    PhysicalKey{94, "Numpad6", 77, extended_key(77), true},
    PhysicalKey{79, "ArrowRight", 77, extended_key(77), false},
    PhysicalKey{87, "NumpadAdd", 78, 0, false},
    PhysicalKey{89, "Numpad1", 79, extended_key(79), true},
    PhysicalKey{77, "End", 79, extended_key(79), false},
    PhysicalKey{90, "Numpad2", 80, extended_key(80), true},
    PhysicalKey{81, "ArrowDown", 80, extended_key(80), false},
    PhysicalKey{91, "Numpad3", 81, extended_key(81), true},
    PhysicalKey{78, "PageDown", 81, extended_key(81), false},
    PhysicalKey{98, "Numpad0", 82, extended_key(82), true},
    PhysicalKey{73, "Insert", 82, extended_key(82), false},
    PhysicalKey{99, "NumpadDecimal", 83, extended_key(83), true},
    PhysicalKey{76, "Delete", 83, extended_key(83), false},
    PhysicalKey{100, "IntlBackslash", 86, 0, false},
    PhysicalKey{68, "F11", 87, extended_key(133), false},
    PhysicalKey{69, "F12", 88, extended_key(134), false},
};

// Returns the first row with that usage, or nullptr for a usage the table lacks; such a key is
// still recorded as down but holds no scan code.
const PhysicalKey* physical_key(int usage) {
  for (const PhysicalKey& key : PHYSICAL_KEYS) {
    if (key.usage == usage) return &key;
  }
  return nullptr;
}

// Rejects 0, negatives and anything at or above USAGE_LIMIT, so every index into usage_down and
// usage_stale stays in range.
bool known_usage(int usage) { return usage > 0 && static_cast<std::size_t>(usage) < core::USAGE_LIMIT; }

// The key's scan code is held while any key with that code is down.
void hold_scan_code_locked(Input& in, int scan_code) {
  // Scans every row rather than stopping at the first match: letting go of ArrowUp while Numpad8
  // is still down keeps scan code 72 held.
  bool down = false;
  for (const PhysicalKey& key : PHYSICAL_KEYS) {
    if (key.scan_code == scan_code && in.usage_down[key.usage]) down = true;
  }
  core::hold_locked(in, core::HOLD_KEYBOARD, scan_code, down);
}

// Callers hold in.mutex; usages outside known_usage are ignored entirely, with no hold change.
void set_usage_down_locked(Input& in, int usage, bool down) {
  if (!known_usage(usage)) return;
  in.usage_down[static_cast<std::size_t>(usage)] = down;
  // Letting go clears the stale mark, so a key held since before the name entry types again once
  // it is pressed anew.
  if (!down) in.usage_stale[static_cast<std::size_t>(usage)] = false;
  if (const PhysicalKey* key = physical_key(usage)) hold_scan_code_locked(in, key->scan_code);
}

}  // namespace

namespace core {

// Releases through set_usage_down_locked so the scan-code holds drop along with the down flags,
// then clears drop_next_text so the next text event is not swallowed.
void release_keyboard_locked(Input& in) {
  for (std::size_t usage = 0; usage < USAGE_LIMIT; ++usage) {
    if (in.usage_down[usage]) set_usage_down_locked(in, static_cast<int>(usage), false);
  }
  in.drop_next_text = false;
}

}  // namespace core

namespace backend {

// Returns the queue code entered, or 0 when none was. The key is marked down before anything else,
// so key_held sees it even when its text is dropped.
int key_down(int usage, KeyModifiers modifiers, char32_t character) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  set_usage_down_locked(in, usage, true);
  // A key held since before the name entry began (the run's jump) types nothing, repeats included.
  if (in.text_entry && known_usage(usage) && in.usage_stale[static_cast<std::size_t>(usage)]) {
    // The text event that follows this press is skipped by key_text.
    in.drop_next_text = true;
    return 0;
  }
  const bool ctrl_alone = modifiers.ctrl && !modifiers.alt;  // Ctrl with Alt is AltGr
  // With Ctrl alone or Meta, the following text event is dropped so that Ctrl+C enters only
  // control_code('c') = 3 and not also 'c'.
  in.drop_next_text = ctrl_alone || modifiers.meta;
  int code = ctrl_alone ? control_code(character) : 0;
  // When Ctrl gives no control code (Ctrl+F1, Ctrl+5), the key's own queue code is used: Ctrl+F1
  // still enters 15359.
  if (code == 0) {
    const PhysicalKey* key = physical_key(usage);
    if (key != nullptr && !(key->keypad && modifiers.num_lock)) code = key->queue_code;
  }
  // A zero code is never queued; the key then enters only what key_text later receives.
  if (code != 0) core::push_key_locked(in, code);
  return code;
}

// Letting go enters nothing in the queue; it only clears the down flag and the scan-code hold.
void key_up(int usage) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  set_usage_down_locked(in, usage, false);
}

// Returns the code page 437 characters it entered, or an empty string when the preceding key_down
// asked for this text to be dropped; one flag drops exactly one text event.
std::string key_text(std::string_view utf8) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  if (in.drop_next_text) {
    in.drop_next_text = false;
    return {};
  }
  std::string entered;
  for (const char c : cp437_from_utf8(utf8)) {
    const auto code = static_cast<unsigned char>(c);
    // Characters below 32 are skipped because key_down already entered them as queue codes, so Tab
    // or Enter is never entered twice.
    if (code < 32) continue;
    core::push_key_locked(in, code);
    entered += c;
  }
  return entered;
}

// Returns 0 for an unknown name; known_usage rejects 0, so key_down given it records no key down.
int usb_usage_of(std::string_view dom_code) {
  for (const PhysicalKey& key : PHYSICAL_KEYS) {
    if (key.dom_code == dom_code) return key.usage;
  }
  return 0;
}

// Letters of either case give 1 to 26 ('c' or 'C' gives 3); '[', '\\' and ']' give 27, 28 and 29;
// anything else gives 0, which key_down takes as no control code.
int control_code(char32_t key) {
  if (key >= U'a' && key <= U'z') return static_cast<int>(key - U'a') + 1;
  if (key >= U'A' && key <= U'Z') return static_cast<int>(key - U'A') + 1;
  switch (key) {
    case U'[':
      return KEY_ESCAPE;
    case U'\\':
      return 28;
    case U']':
      return 29;
    default:
      return 0;
  }
}

}  // namespace backend

}  // namespace platform
