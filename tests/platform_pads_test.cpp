// Gamepads in the core's one form, as every backend reports them: the keys
// and the mouse button their buttons give, several pads at once, and the
// pointer their sticks move.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

namespace backend = platform::backend;
using backend::PadState;

// pad_pointer_step uses this size; its middle, 683 by 384, is where a pointer that starts outside
// the window comes in.
constexpr platform::ScreenSize SCREEN{1366, 768};

// Also puts the mouse at 400,300 with no button pressed, which is where the pointer tests measure
// from.
void fresh() {
  platform::headless::reset();
  platform::headless::set_step_us(0);
  backend::set_mouse({400, 300, 0});
}

// Keeps each key as its raw string, so an extended key is the two bytes 0xFF and its scan code.
std::vector<std::string> queued() {
  std::vector<std::string> keys;
  for (std::string key = platform::read_key(); !key.empty(); key = platform::read_key()) keys.push_back(key);
  return keys;
}

TEST(Pads, EachButtonIsTheKeyOrMouseButtonOfTheTable) {
  struct Case {
    const char* what;
    PadState pad;
    std::vector<std::string> keys;  // entered when pressed
    std::vector<int> held;          // scan codes held while pressed
    // The button value poll_mouse reports; every case that presses south expects 1.
    std::int32_t mouse_buttons;
  };
  // Builds a default PadState and lets a lambda set its fields, so each case lists only the
  // buttons or stick values it changes.
  const auto pad = [](auto set) {
    PadState state;
    set(state);
    return state;
  };
  const Case cases[] = {
      {"south: space and the left button", pad([](PadState& p) { p.south = true; }), {" "}, {57}, 1},
      {"east: Escape", pad([](PadState& p) { p.east = true; }), {"\x1b"}, {1}, 0},
      {"back: Escape", pad([](PadState& p) { p.back = true; }), {"\x1b"}, {1}, 0},
      {"start: P", pad([](PadState& p) { p.start = true; }), {"p"}, {25}, 0},
      {"D-pad up: Up", pad([](PadState& p) { p.up = true; }), {"\xFF\x48"}, {72}, 0},
      {"D-pad down: Down", pad([](PadState& p) { p.down = true; }), {"\xFF\x50"}, {80}, 0},
      {"stick up past half way: Up", pad([](PadState& p) { p.stick_y = -0.6; }), {"\xFF\x48"}, {72}, 0},
      {"stick down past half way: Down", pad([](PadState& p) { p.stick_y = 0.6; }), {"\xFF\x50"}, {80}, 0},
      {"stick up less than half way: nothing", pad([](PadState& p) { p.stick_y = -0.4; }), {}, {}, 0},
      {"D-pad left and right: no key", pad([](PadState& p) { p.left = p.right = true; }), {}, {}, 0},
      {"south and start together", pad([](PadState& p) { p.south = p.start = true; }), {" ", "p"}, {57, 25}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    // A neutral report comes first, so each case is a change from no buttons pressed.
    backend::set_pad(7, PadState{});
    backend::set_pad(7, c.pad);
    backend::set_pad(7, c.pad);  // a report without a change enters nothing
    EXPECT_EQ(queued(), c.keys);
    // Each listed scan code must be held exactly when the case names it, so a stray hold fails as
    // surely as a missing one.
    for (const int scan_code : {1, 25, 57, 72, 80, 75, 77}) {
      const bool held = std::find(c.held.begin(), c.held.end(), scan_code) != c.held.end();
      EXPECT_EQ(platform::key_held(scan_code), held) << scan_code;
    }
    EXPECT_EQ(platform::poll_mouse().buttons, c.mouse_buttons);
    // Returning to the neutral state must release every hold and the mouse button without queueing
    // anything.
    backend::set_pad(7, PadState{});
    EXPECT_TRUE(queued().empty()) << "a release enters nothing";
    for (const int scan_code : c.held) EXPECT_FALSE(platform::key_held(scan_code)) << scan_code;
    EXPECT_EQ(platform::poll_mouse().buttons, 0);
  }
}

// Space is held by two pads and the keyboard at once. It stays held while any one of them still
// presses it, and removing a pad releases that pad's holds and its mouse button.
TEST(Pads, SeveralPadsAndTheKeyboardHoldTogether) {
  fresh();
  PadState south;
  south.south = true;
  backend::set_pad(1, south);
  backend::set_pad(2, south);
  backend::key_down(44, {}, U' ');  // the space bar
  backend::set_pad(1, PadState{});
  backend::key_up(44);
  EXPECT_TRUE(platform::key_held(platform::SCAN_SPACE)) << "pad 2 still holds it";
  EXPECT_EQ(platform::poll_mouse().buttons, 1);
  backend::remove_pad(2);
  EXPECT_FALSE(platform::key_held(platform::SCAN_SPACE)) << "a pad taken away lets go";
  EXPECT_EQ(platform::poll_mouse().buttons, 0);
}

// A south press and release that both fall between two polls still shows as button 1 at the next
// poll, and 0 at the one after, with the position unchanged. With the mouse at -1,-1,-1, a press
// leaves the buttons at -1.
TEST(Pads, AClickOfAPadIsSeenByTheNextPollHoweverShort) {
  fresh();
  PadState south;
  south.south = true;
  backend::set_pad(1, south);
  backend::set_pad(1, PadState{});
  const platform::MouseState mouse = platform::poll_mouse();
  EXPECT_EQ(mouse.buttons, 1);
  EXPECT_EQ(mouse.x, 400);
  EXPECT_EQ(platform::poll_mouse().buttons, 0);
  backend::set_mouse({-1, -1, -1});
  backend::set_pad(1, south);
  EXPECT_EQ(platform::poll_mouse().buttons, -1) << "no click with the pointer outside the window";
}

// Losing focus releases the pad's held scan codes, but the click it made before is still reported
// once.
TEST(Pads, LosingTheFocusLetsGoOfThePads) {
  fresh();
  PadState pad;
  pad.south = pad.up = true;
  backend::set_pad(1, pad);
  backend::set_focus(false);
  EXPECT_FALSE(platform::key_held(platform::SCAN_SPACE));
  EXPECT_FALSE(platform::key_held(platform::SCAN_UP));
  backend::set_mouse({400, 300, 0});
  EXPECT_EQ(platform::poll_mouse().buttons, 1) << "the click that came before";
  EXPECT_EQ(platform::poll_mouse().buttons, 0);
}

// The pointer the sticks and D-pads move, in steps of 10 ms as the SDL backend takes them.
// `polled`: the game reads the mouse meanwhile, as a menu does.
struct Pointer {
  // Takes the given number of 10 ms steps and returns the position from the last step, or nothing
  // if that step moved nothing. Each position is passed back through set_mouse, so the next step
  // starts from it.
  std::optional<backend::PointerPosition> step(int steps = 1, bool polled = true) {
    std::optional<backend::PointerPosition> at;
    for (int i = 0; i < steps; ++i) {
      if (polled) platform::poll_mouse();
      at = backend::pad_pointer_step(0.01, SCREEN);
      if (at) backend::set_mouse({at->x, at->y, 0});  // the backend moves its pointer there
    }
    return at;
  }
};

// With the stick pushed fully right, ten steps (100 ms) move x by more than 10 and less than 60 px
// while y stays at 300. The next ten steps move x further. The D-pad's up moves only y. A stick at
// 0.2 gives no position.
TEST(PadPointer, TheStickAndTheDPadMoveItFasterTheLongerTheyPush) {
  fresh();
  Pointer pointer;
  PadState right;
  right.stick_x = 1;
  backend::set_pad(1, right);
  const auto first = pointer.step(10);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->y, 300);
  const int first_tenth = first->x - 400;
  EXPECT_GT(first_tenth, 10) << "it moves at once";
  EXPECT_LT(first_tenth, 60) << "slowly enough to stop on a row 20 px high";
  const auto second = pointer.step(10);
  EXPECT_GT(second->x - first->x, first_tenth) << "faster in the next tenth";

  PadState up;
  up.up = true;
  backend::set_pad(1, up);
  const auto raised = pointer.step(10);
  EXPECT_LT(raised->y, 300);
  EXPECT_EQ(raised->x, second->x);

  PadState resting;
  resting.stick_x = 0.2;  // within the dead zone
  backend::set_pad(1, resting);
  EXPECT_FALSE(pointer.step());
}

// A pointer outside the window starts at the middle and moves left, and 300 steps clamp it at x =
// 0. After the mouse moves to 900,500, the next step starts from there and moves less than 20 px.
TEST(PadPointer, ItStartsWhereTheMouseIsAndStaysOnTheScreen) {
  fresh();
  backend::set_mouse({-1, -1, -1});
  Pointer pointer;
  PadState left;
  left.left = true;
  backend::set_pad(1, left);
  const auto from_middle = pointer.step();
  EXPECT_LT(from_middle->x, 683) << "a pointer outside the window comes in at the middle";
  EXPECT_EQ(from_middle->y, 384);
  EXPECT_EQ(pointer.step(300)->x, 0) << "stops at the edge";
  backend::set_mouse({900, 500, 0});  // the player moved the mouse
  const auto from_mouse = pointer.step();
  EXPECT_LT(from_mouse->x, 900);
  EXPECT_GT(from_mouse->x, 880);
  EXPECT_EQ(from_mouse->y, 500);
}

// In a run the game reads no mouse: the pointer rests there.
TEST(PadPointer, ItRestsWhileTheGameDoesNotReadTheMouse) {
  // Forty unpolled steps still end in a move, but the last of twenty more returns nothing. A
  // single polled step makes the pointer move again.
  fresh();
  Pointer pointer;
  PadState right;
  right.right = true;
  backend::set_pad(1, right);
  EXPECT_TRUE(pointer.step(40, false));
  EXPECT_FALSE(pointer.step(20, false)) << "half a second without a poll";
  EXPECT_TRUE(pointer.step(1, true));
}

}  // namespace
