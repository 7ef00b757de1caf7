// Keys, the mouse, sleeping and the clock on the headless backend's virtual
// clock, where every time is exact.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

namespace headless = platform::headless;

// A fresh platform whose clock moves only when something sleeps.
void fresh() {
  headless::reset();
  headless::set_step_us(0);
}

TEST(PlatformInput, SleepBehaviours) {
  struct Case {
    const char* what;
    int ms;
    double key_at;    // a key arrives then; < 0: none
    bool key_before;  // a key is already waiting, its event raised
    std::int64_t returns_at_us;
  };
  const Case cases[] = {
      {"0 returns at once", 0, -1, true, 0},
      {"1..99 waits whatever happens", 30, 0.010, false, 30'000},
      {"1..99 even with the event raised", 99, -1, true, 99'000},
      {"100+ without a key: all slices", 120, -1, false, 120'000},
      {"100+ returns at the first look after the key", 1000, 0.120, false, 150'000},
      {"100+ with the event raised returns at once", 1000, -1, true, 0},
      {"100+: no look before the last slice", 120, 0.101, false, 120'000},
      {"-1 looks at once", -1, -1, true, 0},
      {"-1 looks every 50 ms", -1, 0.120, false, 150'000},
      {"-1 sees a key at a look's time", -1, 0.200, false, 200'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    if (c.key_before) platform::backend::push_key('a');
    if (c.key_at >= 0) headless::at_key(c.key_at, 'b');
    const auto result = headless::run([&] { platform::sleep_ms(c.ms); });
    EXPECT_FALSE(result.ran_out);
    EXPECT_EQ(headless::now_us(), c.returns_at_us);
  }
}

TEST(PlatformInput, SleepNeverTakesAKeyAndLooksLowerTheEvent) {
  fresh();
  headless::at_key(0.0, 'p');
  headless::at_key(0.5, 'q');
  const auto result = headless::run([] {
    platform::sleep_ms(-1);  // the first key raised the event: returns at once, lowering it
    EXPECT_EQ(headless::now_us(), 0);
    platform::sleep_ms(-1);  // waits for the second key
    EXPECT_EQ(headless::now_us(), 500'000);
    EXPECT_EQ(platform::read_key(), "p");
    EXPECT_EQ(platform::read_key(), "q");
    EXPECT_EQ(platform::read_key(), "");
  });
  EXPECT_EQ(result.status, 0);
}

TEST(PlatformInput, EveryReadLowersTheEvent) {
  fresh();
  platform::backend::push_key('a');
  platform::backend::push_key('b');
  EXPECT_EQ(platform::read_key(), "a");
  platform::sleep_ms(1000);  // 'b' waits, but its event went down with the read
  EXPECT_EQ(headless::now_us(), 1'000'000);
  EXPECT_EQ(platform::read_key(), "b");
  platform::backend::push_key('c');
  EXPECT_EQ(platform::read_key(), "c");
  EXPECT_EQ(platform::read_key(), "");  // an empty read
  platform::backend::push_key('d');
  EXPECT_EQ(platform::wait_key(), 'd');
  platform::sleep_ms(200);
  EXPECT_EQ(headless::now_us(), 1'200'000);
}

TEST(PlatformInput, QueueKeepsTheNewest15Keys) {
  fresh();
  for (int code = 1; code <= 20; ++code) platform::backend::push_key(code);
  for (int code = 6; code <= 20; ++code) EXPECT_EQ(platform::read_key(), std::string(1, static_cast<char>(code)));
  EXPECT_EQ(platform::read_key(), "");
}

TEST(PlatformInput, KeyTexts) {
  fresh();
  const std::pair<int, std::string> cases[] = {
      {platform::KEY_ESCAPE, "\x1b"},           {129, "\x81"},
      {platform::extended_key(72), "\xFF\x48"},                                             // Up
      {platform::KEY_CLOSE_WINDOW, "\xFF\x6B"}, {platform::extended_key(134), "\xFF\x86"},  // F12
  };
  for (const auto& [code, text] : cases) {
    platform::backend::push_key(code);
    EXPECT_EQ(platform::read_key(), text) << code;
    platform::backend::push_key(code);
    EXPECT_EQ(platform::wait_key(), code);
  }
}

TEST(PlatformInput, HeldKeysAndMouseFollowTheScript) {
  fresh();
  headless::at_hold(0.1, platform::SCAN_P);
  headless::at_release(0.2, platform::SCAN_P);
  headless::at_mouse(0.15, 400, 300, 1);
  headless::at_mouse(0.25, -1, -1, -1);
  EXPECT_EQ(platform::poll_mouse().buttons, -1);  // the pointer starts outside
  struct Step {
    int sleep_ms;
    bool p_held;
    std::int32_t mouse_x, buttons;
  };
  const Step steps[] = {
      {99, false, -1, -1}, {1, true, -1, -1}, {50, true, 400, 1}, {50, false, 400, 1}, {50, false, -1, -1}};
  for (const Step& step : steps) {
    platform::sleep_ms(step.sleep_ms);
    SCOPED_TRACE(headless::now_us());
    EXPECT_EQ(platform::key_held(platform::SCAN_P), step.p_held);
    EXPECT_FALSE(platform::key_held(platform::SCAN_SPACE));
    const platform::MouseState mouse = platform::poll_mouse();
    EXPECT_EQ(mouse.x, step.mouse_x);
    EXPECT_EQ(mouse.buttons, step.buttons);
  }
  EXPECT_FALSE(platform::key_held(-1));
  EXPECT_FALSE(platform::key_held(1000));
}

// A press between two polls is reported by the next poll, where it was
// pressed, and the state as it is now by the poll after.
TEST(PlatformInput, PressBetweenTwoPollsIsReportedByTheNext) {
  struct Mouse {
    double at;
    std::int32_t x, y, buttons;
  };
  struct Case {
    const char* name;
    std::vector<Mouse> between;  // mouse events between the polls at 0.1 s and 0.2 s
    platform::MouseState next, after;
  };
  const Case cases[] = {
      {"a tap", {{0.12, 400, 300, 1}, {0.12, 400, 300, 0}}, {400, 300, 1}, {400, 300, 0}},
      {"a click then away",
       {{0.12, 400, 300, 1}, {0.13, 400, 300, 0}, {0.14, -1, -1, -1}},
       {400, 300, 1},
       {-1, -1, -1}},
      {"two clicks: the first",
       {{0.12, 10, 20, 2}, {0.13, 10, 20, 0}, {0.14, 30, 40, 1}, {0.15, 30, 40, 0}},
       {10, 20, 2},
       {30, 40, 0}},
      {"still held", {{0.12, 400, 300, 1}, {0.15, 410, 300, 1}}, {400, 300, 1}, {410, 300, 1}},
      {"only moved", {{0.12, 400, 300, 0}, {0.15, 410, 300, 0}}, {410, 300, 0}, {410, 300, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    headless::at_mouse(0.05, 1, 1, 0);
    for (const Mouse& m : c.between) headless::at_mouse(m.at, m.x, m.y, m.buttons);
    platform::sleep_ms(100);
    EXPECT_EQ(platform::poll_mouse().buttons, 0);
    platform::sleep_ms(100);
    for (const platform::MouseState& expected : {c.next, c.after}) {
      const platform::MouseState mouse = platform::poll_mouse();
      EXPECT_EQ(mouse.x, expected.x);
      EXPECT_EQ(mouse.y, expected.y);
      EXPECT_EQ(mouse.buttons, expected.buttons);
    }
  }
}

// A key pressed and let go between two asks of key_held is reported held
// by the next ask (once); a wait for a key that ended on a key forgets it,
// and so does a poll of the mouse.
TEST(PlatformInput, ATapBetweenTwoAsksIsHeldForTheNextAsk) {
  struct Case {
    const char* what;
    std::function<void()> between;  // after the tap, before the asks
    bool next, after;
  };
  const Case cases[] = {
      {"a tap", [] {}, true, false},
      {"a tap and a short sleep", [] { platform::sleep_ms(20); }, true, false},
      {"a tap, then a key ends a wait",
       [] {
         platform::backend::push_key('p');
         platform::sleep_ms(-1);
       },
       false, false},
      {"a tap, then wait_key takes a key",
       [] {
         platform::backend::push_key('p');
         platform::wait_key();
       },
       false, false},
      {"a tap, then a key cuts a long sleep short",
       [] {
         platform::backend::push_key('p');
         platform::sleep_ms(1000);
       },
       false, false},
      {"a tap, then the game polls the mouse (a menu)", [] { platform::poll_mouse(); }, false, false},
      {"a tap held again", [] { platform::backend::set_key_held(platform::SCAN_P, true); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    EXPECT_FALSE(platform::key_held(platform::SCAN_P));
    platform::backend::set_key_held(platform::SCAN_P, true);
    platform::backend::set_key_held(platform::SCAN_P, false);
    c.between();
    EXPECT_EQ(platform::key_held(platform::SCAN_P), c.next);
    EXPECT_EQ(platform::key_held(platform::SCAN_P), c.after);
    EXPECT_FALSE(platform::key_held(platform::SCAN_SPACE)) << "another key's ask";
  }
}

// A close request enters the queue as 27647 and stays: every wait for a key
// then returns at once, wait_key after the keys queued before it.
TEST(PlatformInput, ACloseRequestEndsEveryWaitForAKey) {
  fresh();
  EXPECT_FALSE(platform::close_requested());
  platform::backend::push_key('a');
  platform::backend::push_key(platform::KEY_CLOSE_WINDOW);
  EXPECT_TRUE(platform::close_requested());
  EXPECT_EQ(platform::wait_key(), 'a');
  EXPECT_EQ(platform::wait_key(), platform::KEY_CLOSE_WINDOW) << "the queued request";
  EXPECT_EQ(platform::wait_key(), platform::KEY_CLOSE_WINDOW) << "the request kept";
  for (const int ms : {-1, -1, 1000, 100}) {
    platform::sleep_ms(ms);
    EXPECT_EQ(platform::headless::now_us(), 0) << ms;
  }
  platform::sleep_ms(30);
  EXPECT_EQ(platform::headless::now_us(), 30'000) << "a short sleep sleeps";
  EXPECT_TRUE(platform::close_requested());
  platform::backend::set_focus(false);
  platform::wait_for_focus();
  EXPECT_EQ(platform::headless::now_us(), 30'000) << "no wait for the focus either";
}

TEST(PlatformInput, WaitingForTheFocusEndsWhenItIsBack) {
  fresh();
  EXPECT_FALSE(platform::focus_lost());
  platform::backend::set_focus(false);
  EXPECT_TRUE(platform::focus_lost());
  platform::headless::at_call(0.3, [] { platform::backend::set_focus(true); });
  const auto result = platform::headless::run(platform::wait_for_focus);
  EXPECT_EQ(result.status, 0) << result.report;
  EXPECT_EQ(platform::headless::now_us(), 300'000);
  EXPECT_FALSE(platform::focus_lost());
}

TEST(PlatformInput, CtrlWithALetterGivesItsControlCode) {
  struct Case {
    char32_t key;
    int code;
  };
  const Case cases[] = {{U'a', 1},  {U'A', 1}, {U'c', 3}, {U'z', 26}, {U'Z', 26}, {U'[', 27}, {U'\\', 28},
                        {U']', 29}, {U'1', 0}, {U' ', 0}, {U'@', 0},  {U'`', 0},  {U'{', 0},  {0xE4, 0}};
  for (const Case& c : cases) EXPECT_EQ(platform::backend::control_code(c.key), c.code) << static_cast<int>(c.key);
}

TEST(PlatformInput, ClockAndInputQueriesAdvanceByTheStep) {
  headless::reset();
  const double first = platform::clock_seconds();
  EXPECT_DOUBLE_EQ(first, 10e-6);
  platform::poll_mouse();
  platform::read_key();
  platform::key_held(platform::SCAN_SPACE);
  EXPECT_EQ(headless::now_us(), 40);
  // A busy wait on an input query ends when the scripted release arrives.
  headless::at_hold(0.0, platform::SCAN_SPACE);
  headless::at_release(0.25, platform::SCAN_SPACE);
  while (platform::key_held(platform::SCAN_SPACE)) {
  }
  EXPECT_EQ(headless::now_us(), 250'000);
}

// The frame wait ends at the first clock reading past its end, as a busy
// poll does: on the virtual clock with the very same reads (so scripted runs
// keep their times), on the real clock after sleeping most of the wait.
TEST(PlatformInput, WaitUntilPastEndsAsABusyPollWould) {
  for (const std::int64_t step : {10, 7, 1000}) {
    for (const double end : {0.0, 0.001, 0.00105, 0.018, 27 / 1500.0 + 0.0123}) {
      SCOPED_TRACE(std::to_string(step) + " us steps to " + std::to_string(end));
      headless::reset();
      headless::set_step_us(step);
      while (platform::clock_seconds() <= end) {
      }
      const std::int64_t polled = headless::now_us();
      headless::reset();
      headless::set_step_us(step);
      platform::wait_until_past(end);
      EXPECT_EQ(headless::now_us(), polled);
    }
  }
  platform::backend::install(nullptr);  // the real clock
  const double end = platform::clock_seconds() + 0.005;
  platform::wait_until_past(end);
  EXPECT_GT(platform::clock_seconds(), end);
  headless::reset();
}

TEST(PlatformInput, ScriptRunsOut) {
  struct Case {
    const char* what;
    std::function<void()> body;
    double end_time;  // < 0: none
    const char* report;
  };
  const Case cases[] = {
      {"waiting for a key with no event left", [] { platform::sleep_ms(-1); }, -1, "script ran out at 0.3 s\n"},
      {"wait_key (31 polls of 10 ms + 10 us)", [] { platform::wait_key(); }, -1, "script ran out at 0.30031 s\n"},
      {"a busy loop past the end time",
       [] {
         for (;;) platform::clock_seconds();
       },
       2.5, "script ran out at 2.5 s\n"},
      {"sleeping past the end time",
       [] {
         for (;;) platform::sleep_ms(100);
       },
       1.25, "script ran out at 1.25 s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    headless::set_step_us(10);         // so that the busy loop's clock moves
    headless::at_mouse(0.3, 1, 1, 0);  // a last event that is not a key
    if (c.end_time >= 0) headless::set_end_time(c.end_time);
    const auto result = headless::run(c.body);
    EXPECT_TRUE(result.ran_out);
    EXPECT_EQ(result.status, headless::STATUS_SCRIPT_RAN_OUT);
    EXPECT_EQ(result.report, c.report);
  }
}

TEST(PlatformInput, RandomSourceRestartsAndStaysBelowOne) {
  headless::reset();
  std::vector<double> first;
  for (int i = 0; i < 5; ++i) first.push_back(platform::random_real());
  headless::reset();
  std::set<double> seen;
  double sum = 0;
  for (int i = 0; i < 100'000; ++i) {
    const double v = platform::random_real();
    if (i < 5) {
      EXPECT_EQ(v, first[static_cast<std::size_t>(i)]);
    }
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    seen.insert(v);
    sum += v;
  }
  EXPECT_NEAR(sum / 100'000, 0.5, 0.01);
  EXPECT_GT(seen.size(), 99'990u);
  platform::reseed_random_from_clock();
  EXPECT_NE(platform::random_real(), first[0]);
}

}  // namespace
