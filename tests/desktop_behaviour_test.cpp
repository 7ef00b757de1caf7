// The game as a desktop program, through the real program on the headless
// backend: a request to close it from any screen, a run that pauses while
// its window is without the focus, and key taps shorter than a frame.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "inc/classic/classic.h"
#include "inc/free/free.h"
#include "main/main.h"
#include "platform/backend.h"
#include "tests/game_fixture.h"

namespace {

namespace headless = platform::headless;
using headless::at_call;
using headless::at_hold;
using headless::at_key;
using headless::at_release;

constexpr int CLOSE = platform::KEY_CLOSE_WINDOW;

// The main menu's and the map menus' first rows on 1366x768; the second row of the main menu.
constexpr std::int32_t ROW_X = 583;
constexpr std::int32_t FIRST_ROW_Y = 114;
constexpr std::int32_t SECOND_ROW_Y = 134;

// The three maps, each at highscore `highscore` held by "Old".
void make_maps(std::int32_t highscore) {
  const std::string score = std::to_string(highscore);
  fixture::make_classic_map("desert", "4210752," + score + ",\"Old\",0,1,5\r\n");
  fixture::make_free_map("sky", "3110086," + score + ",\"Old\",0,1,300,5\r\n");
}

// What a run of the whole program came to.
struct Outcome {
  headless::RunResult result;
  std::string desert, sky;  // the map files afterwards
};

Outcome play(std::int32_t highscore, const std::function<void()>& script) {
  fixture::fresh_program();
  make_maps(highscore);
  script();
  headless::set_end_time(60);
  Outcome outcome;
  outcome.result = headless::run(TANDREL_MAIN);
  outcome.desert = fixture::read_file("maps/desert/map.def");
  outcome.sky = fixture::read_file("maps/sky/map.def");
  return outcome;
}

// "Klassisch" (or "Free (Beta)"), then the first map row: the run starts at about 1 s.
void open_run(bool classic) {
  fixture::click(0.15, ROW_X, classic ? FIRST_ROW_Y : SECOND_ROW_Y);
  fixture::click(0.65, ROW_X, FIRST_ROW_Y);
}

// A request to close the program, as the window's close button sends it.
void close_at(double seconds) { at_key(seconds, CLOSE); }

// A close request ends the program with status 0 from every screen; what the
// player achieved is saved first: a new highscore of the run with an empty
// name, or with the name as far as it was typed.
TEST(Close, EndsTheProgramFromEveryScreenAndSavesWhatThePlayerHas) {
  struct Case {
    const char* what;
    std::int32_t highscore;
    std::function<void()> script;
    const char* desert;  // a pattern for the classic map's file afterwards
    const char* sky;
  };
  const char* const OLD_DESERT = "4210752,1000,\"Old\",0,1,5\r\n";
  const char* const OLD_SKY = "3110086,1000,\"Old\",0,1,300,5\r\n";
  const Case cases[] = {
      {"on the main menu", 1000, [] { close_at(0.5); }, OLD_DESERT, OLD_SKY},
      {"on the classic map menu", 1000,
       [] {
         fixture::click(0.15, ROW_X, FIRST_ROW_Y);
         close_at(0.8);
       },
       OLD_DESERT, OLD_SKY},
      {"on the free map menu", 1000,
       [] {
         fixture::click(0.15, ROW_X, SECOND_ROW_Y);
         close_at(0.8);
       },
       OLD_DESERT, OLD_SKY},
      {"in a classic run without a new highscore", 1000,
       [] {
         open_run(true);
         close_at(2.0);
       },
       OLD_DESERT, OLD_SKY},
      {"in a classic run with a new highscore", 0,
       [] {
         open_run(true);
         fixture::jump_every_obstacle(4.0);
         close_at(4.0);
       },
       "4210752,[1-9][0-9]*,\"\",0,1,5\r\n", "3110086,0,\"Old\",0,1,300,5\r\n"},
      {"in a free run's pause", 0,
       [] {
         open_run(false);
         at_hold(3.0, platform::SCAN_P);
         at_release(3.1, platform::SCAN_P);
         close_at(3.5);
       },
       "4210752,0,\"Old\",0,1,5\r\n", "3110086,[1-9][0-9]*,\"\",0,1,300,5\r\n"},
      {"in a paused run with P still held", 0,
       [] {
         open_run(false);
         at_hold(3.0, platform::SCAN_P);
         close_at(3.5);
         at_release(30, platform::SCAN_P);
       },
       "4210752,0,\"Old\",0,1,5\r\n", "3110086,[1-9][0-9]*,\"\",0,1,300,5\r\n"},
      {"in the name entry", 0,
       [] {
         open_run(true);
         at_key(3.0, platform::KEY_ESCAPE);
         headless::at_text(3.2, "Bo");
         close_at(3.4);
       },
       "4210752,[1-9][0-9]*,\"Bo\",0,1,5\r\n", "3110086,0,\"Old\",0,1,300,5\r\n"},
      {"on \"you lost.\"", 1000,
       [] {
         open_run(true);
         at_key(2.0, platform::KEY_ESCAPE);
         close_at(2.5);
       },
       OLD_DESERT, OLD_SKY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::WorkingFolder folder;
    const Outcome outcome = play(c.highscore, c.script);
    EXPECT_EQ(outcome.result.status, 0) << outcome.result.report;
    EXPECT_FALSE(outcome.result.ran_out);
    EXPECT_EQ(outcome.result.report, "");
    EXPECT_TRUE(std::regex_match(outcome.desert, std::regex(c.desert))) << outcome.desert;
    EXPECT_TRUE(std::regex_match(outcome.sky, std::regex(c.sky))) << outcome.sky;
    EXPECT_LT(headless::now_seconds(), 5.0) << "ended at once";
  }
}

// SIGTERM, SIGHUP and SIGINT are close requests while a backend catches them
// (the SDL backend does, around the whole game); a run's new highscore is saved.
TEST(Close, ASignalIsACloseRequest) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    fixture::WorkingFolder folder;
    const platform::backend::CloseSignals signals;
    const Outcome outcome = play(0, [signal] {
      open_run(true);
      fixture::jump_every_obstacle(4.0);
      at_call(4.0, [signal] { ::raise(signal); });
    });
    EXPECT_EQ(outcome.result.status, 0) << outcome.result.report;
    EXPECT_FALSE(outcome.result.ran_out);
    EXPECT_TRUE(std::regex_match(outcome.desert, std::regex("4210752,[1-9][0-9]*,\"\",0,1,5\r\n"))) << outcome.desert;
  }
}

// Without a backend that catches them a signal does what it always did; a
// signal the program was started ignoring stays ignored.
TEST(Close, SignalsAreCaughtOnlyWhileAskedAndIgnoredOnesStayIgnored) {
  headless::reset();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(SIGHUP, &ignore, &before);
  {
    const platform::backend::CloseSignals signals;
    ::raise(SIGHUP);
    EXPECT_FALSE(platform::close_requested());
    ::raise(SIGTERM);
    EXPECT_TRUE(platform::close_requested());
    EXPECT_EQ(platform::read_key(), "\xFF\x6B") << "the request enters the queue as the close button's";
  }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  sigaction(SIGHUP, &before, nullptr);
  headless::reset();
  EXPECT_FALSE(platform::close_requested());
}

// The window loses the focus during a classic run at 2 s and gets it back at
// 3 s; after the pause's second of grace the key `ending_key` comes, at 4.2 s.
struct FocusRun {
  std::vector<std::int32_t> scroll_x;  // at 2.1, 2.9, 4.1 and 5.0 s
  bool pause_text_shown = false;
  bool game_over_shown = false;  // "you lost." at 5.0 s
  std::int32_t lives_at_pause = 0;
  headless::RunResult result;
};

FocusRun lose_the_focus(int ending_key) {
  fixture::fresh_game();
  game.map_name = "desert";
  game.mode_name = "clasic";
  FocusRun run;
  at_call(2.0, [] { platform::backend::set_focus(false); });
  for (const double at : {2.1, 2.9, 4.1, 5.0}) at_call(at, [&run] { run.scroll_x.push_back(game.scroll_x); });
  at_call(2.1, [&run] {
    run.pause_text_shown = fixture::text_shown_at(1366 / 2.0 - 100, 768 / 3.0 * 2, "game paused.");
    run.lives_at_pause = game.lives;
  });
  at_call(5.0, [&run] { run.game_over_shown = fixture::text_shown_at(1366 / 2.0 - 300, 768 / 2.0, "you lost."); });
  at_call(3.0, [] { platform::backend::set_focus(true); });
  at_key(4.2, ending_key);
  at_key(6.0, platform::KEY_ESCAPE);
  at_key(6.5, 'x');
  run.result = headless::run(PLAY_CLASSIC);
  return run;
}

TEST(FocusPause, HoldsTheRunUntilTheFocusIsBackAndAKeyComes) {
  fixture::WorkingFolder folder;
  fixture::make_classic_map("desert", "4210752,1000,\"Old\",0,1,5\r\n");
  const FocusRun run = lose_the_focus('x');
  ASSERT_EQ(run.result.status, 0) << run.result.report;
  EXPECT_TRUE(run.pause_text_shown);
  ASSERT_EQ(run.scroll_x.size(), 4u);
  EXPECT_EQ(run.scroll_x[0], run.scroll_x[1]) << "still while the focus is away";
  EXPECT_EQ(run.scroll_x[1], run.scroll_x[2]) << "still until a key comes";
  EXPECT_GT(run.scroll_x[3], run.scroll_x[2] + 40) << "going on after the key";
  EXPECT_FALSE(run.game_over_shown);
  EXPECT_GE(game.lives, run.lives_at_pause);
}

// The key that ends the pause stays queued, as after P: an Escape ends the run.
TEST(FocusPause, AnEscapeThatEndsThePauseEndsTheRun) {
  fixture::WorkingFolder folder;
  fixture::make_classic_map("desert", "4210752,1000,\"Old\",0,1,5\r\n");
  const FocusRun run = lose_the_focus(platform::KEY_ESCAPE);
  ASSERT_EQ(run.result.status, 0) << run.result.report;
  ASSERT_EQ(run.scroll_x.size(), 4u);
  EXPECT_EQ(run.scroll_x[3], run.scroll_x[2]) << "the run ended with the pause";
  EXPECT_TRUE(run.game_over_shown);
}

// A tap shorter than a frame: the space bar's starts a jump; P's pauses, and
// a P tap that ends the pause does not pause again.
TEST(KeyTaps, ATapBetweenTwoFramesCounts) {
  fixture::WorkingFolder folder;
  fixture::fresh_game();
  fixture::make_classic_map("desert", "4210752,1000,\"Old\",0,1,5\r\n");
  game.map_name = "desert";
  std::int32_t jump_tick = -1;
  bool tapped = false;
  fixture::after_each_frame(8.0, [&] {
    game.lives = 3;  // the run lasts: its hits do not matter here
    // In a frame's wait: a tap of 100 us, over long before the frame asks.
    if (!tapped && headless::now_seconds() > 1.0) {
      tapped = true;
      const double now = headless::now_seconds();
      at_hold(now, platform::SCAN_SPACE);
      at_release(now + 0.0001, platform::SCAN_SPACE);
      at_call(now + 0.03, [&] { jump_tick = game.jump_tick; });
    }
  });
  std::vector<double> frame_times;
  fixture::after_each_frame(8.0, [&] { frame_times.push_back(headless::now_seconds()); });
  at_hold(2.0, platform::SCAN_P);
  at_release(2.0001, platform::SCAN_P);
  at_hold(4.0, platform::SCAN_P);  // P again ends the pause
  at_key(4.0, 'p');
  at_release(4.0001, platform::SCAN_P);
  at_key(8.0, platform::KEY_ESCAPE);
  at_key(8.5, 'x');
  ASSERT_EQ(headless::run(PLAY_CLASSIC).status, 0);
  EXPECT_GT(jump_tick, 0) << "the space tap started a jump";
  std::vector<double> long_gaps;
  for (std::size_t i = 1; i < frame_times.size(); ++i) {
    if (frame_times[i] - frame_times[i - 1] > 0.5) long_gaps.push_back(frame_times[i]);
  }
  ASSERT_EQ(long_gaps.size(), 1u) << "one pause";
  EXPECT_NEAR(long_gaps[0], 4.0, 0.1);
  EXPECT_GT(frame_times.back(), 7.9) << "and no second one after it";
}

// A map row picked with the space bar held with the click (a pad's south
// button, a touch in the browser): the run that starts is no jump, since
// M_WAIT waited for the release, and a key of a menu never reaches a run.
TEST(KeyTaps, AKeyPressedWithTheClickThatStartsARunIsNoJump) {
  bool jumped = false;
  const Outcome outcome = play(1000, [&] {
    fixture::click(0.15, ROW_X, FIRST_ROW_Y);
    at_hold(0.65, platform::SCAN_SPACE);
    fixture::click(0.65, ROW_X, FIRST_ROW_Y);
    at_release(0.9, platform::SCAN_SPACE);
    fixture::after_each_frame(2.5, [&] { jumped = jumped || game.jump_tick > 0; });
    at_key(2.5, platform::KEY_ESCAPE);
    at_key(3.0, 'x');
    close_at(3.5);
  });
  ASSERT_EQ(outcome.result.status, 0) << outcome.result.report;
  EXPECT_GT(game.score, 0) << "the run went on past its first frames";
  EXPECT_FALSE(jumped);
}

}  // namespace
