// Gamepads, for every backend: one table maps a pad's buttons to the keys
// and the mouse button the game reads, and the stick or the D-pad moves the
// pointer in the menus.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/backend.h"
#include "platform/core.h"
#include "platform/platform.h"

namespace platform {

namespace {

using backend::PadState;
using core::Input;
using core::input;

// A stick pushed less than this far is at rest; more than half way it holds Up or Down.
constexpr double STICK_DEAD_ZONE = 0.25;
constexpr double STICK_HOLD = 0.5;

// What a pad's button does: the scan code it holds, the key it enters when
// pressed, and the mouse buttons it holds, as the keyboard's key or the
// mouse's button would.
struct PadButton {
  bool (*pressed)(const PadState&);
  int scan_code;
  int queue_code;
  std::int32_t mouse_buttons;
};

constexpr int SCAN_ESCAPE = 1;
constexpr int KEY_P = 'p';

constexpr std::array PAD_BUTTONS{
    PadButton{[](const PadState& pad) { return pad.south; }, SCAN_SPACE, KEY_SPACE, 1},
    PadButton{[](const PadState& pad) { return pad.east; }, SCAN_ESCAPE, KEY_ESCAPE, 0},
    PadButton{[](const PadState& pad) { return pad.back; }, SCAN_ESCAPE, KEY_ESCAPE, 0},
    PadButton{[](const PadState& pad) { return pad.start; }, SCAN_P, KEY_P, 0},
    PadButton{[](const PadState& pad) { return pad.up || pad.stick_y < -STICK_HOLD; }, SCAN_UP, extended_key(72), 0},
    PadButton{[](const PadState& pad) { return pad.down || pad.stick_y > STICK_HOLD; }, SCAN_DOWN, extended_key(80), 0},
};

// The pointer's speed in screen heights per second: slow at first, for
// rows 20 pixels high, and faster the longer a pad pushes it.
constexpr double POINTER_START_SPEED = 0.25;
constexpr double POINTER_TOP_SPEED = 1.0;
constexpr double POINTER_RAMP_SECONDS = 1.0;
// The pointer rests once the game has not read the mouse for this long (a run is on).
constexpr double POINTER_IDLE_SECONDS = 0.5;

// Everything the pads hold, from the state of each.
void apply_pads_locked(Input& in) {
  std::int32_t mouse_buttons = 0;
  for (const PadButton& button : PAD_BUTTONS) {
    bool held = false;
    for (const PadButton& other : PAD_BUTTONS) {
      if (other.scan_code != button.scan_code) continue;
      for (const auto& [id, pad] : in.pads) held = held || other.pressed(pad);
    }
    core::hold_locked(in, core::HOLD_PADS, button.scan_code, held);
    for (const auto& [id, pad] : in.pads) {
      if (button.pressed(pad)) mouse_buttons |= button.mouse_buttons;
    }
  }
  in.pad_buttons = mouse_buttons;
  core::update_mouse_locked(in);
}

// A stick's axis past the dead zone, from 0 to 1 again.
double stick_push(double axis) {
  const double beyond = (std::abs(axis) - STICK_DEAD_ZONE) / (1 - STICK_DEAD_ZONE);
  return beyond <= 0 ? 0 : std::copysign(std::min(beyond, 1.0), axis);
}

// Where the pads push the pointer, each axis -1 to 1: the D-pad fully, the
// stick by the square of its push, for fine moves.
struct Push {
  double x = 0;
  double y = 0;
};
Push pointer_push_locked(const Input& in) {
  Push push;
  for (const auto& [id, pad] : in.pads) {
    const double x = stick_push(pad.stick_x);
    const double y = stick_push(pad.stick_y);
    push.x += (pad.right ? 1 : 0) - (pad.left ? 1 : 0) + x * std::abs(x);
    push.y += (pad.down ? 1 : 0) - (pad.up ? 1 : 0) + y * std::abs(y);
  }
  return {std::clamp(push.x, -1.0, 1.0), std::clamp(push.y, -1.0, 1.0)};
}

}  // namespace

namespace core {

void release_pads_locked(Input& in) {
  for (auto& [id, pad] : in.pads) pad = PadState{};
  apply_pads_locked(in);
}

}  // namespace core

namespace backend {

void set_pad(int id, const PadState& state) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  const PadState before = in.pads[id];
  for (const PadButton& button : PAD_BUTTONS) {
    if (button.pressed(state) && !button.pressed(before)) core::push_key_locked(in, button.queue_code);
  }
  in.pads[id] = state;
  apply_pads_locked(in);
}

void remove_pad(int id) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  in.pads.erase(id);
  apply_pads_locked(in);
}

std::optional<PointerPosition> pad_pointer_step(double seconds, ScreenSize screen) {
  Input& in = input();
  std::lock_guard guard{in.mutex};
  in.since_mouse_poll += seconds;
  const Push push = pointer_push_locked(in);
  if ((push.x == 0 && push.y == 0) || in.since_mouse_poll > POINTER_IDLE_SECONDS || screen.width < 1 ||
      screen.height < 1) {
    in.pointer_push_seconds = 0;
    return std::nullopt;
  }
  // From where the mouse is; a pointer outside the window starts in the middle.
  const MouseState mouse = in.real_mouse;
  if (mouse.x >= 0 && (std::abs(mouse.x - in.pointer_x) > 1.5 || std::abs(mouse.y - in.pointer_y) > 1.5)) {
    in.pointer_x = mouse.x + 0.5;
    in.pointer_y = mouse.y + 0.5;
  } else if (mouse.x < 0 && in.pointer_x < 0) {
    in.pointer_x = screen.width / 2.0;
    in.pointer_y = screen.height / 2.0;
  }
  in.pointer_push_seconds += seconds;
  const double ramp = std::min(in.pointer_push_seconds / POINTER_RAMP_SECONDS, 1.0);
  const double speed = screen.height * (POINTER_START_SPEED + (POINTER_TOP_SPEED - POINTER_START_SPEED) * ramp);
  in.pointer_x = std::clamp(in.pointer_x + push.x * speed * seconds, 0.0, screen.width - 0.5);
  in.pointer_y = std::clamp(in.pointer_y + push.y * speed * seconds, 0.0, screen.height - 0.5);
  return PointerPosition{static_cast<std::int32_t>(in.pointer_x), static_cast<std::int32_t>(in.pointer_y)};
}

}  // namespace backend

}  // namespace platform
