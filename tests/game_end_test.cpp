// The game-over screen: "you lost.", the name entry of a new highscore, and
// the map file it rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "inc/classic/classic.h"
#include "inc/general/general.h"
#include "inc/state/game_state.h"
#include "mapdata/mapdata.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "tests/file_faults.h"
#include "tests/game_fixture.h"

namespace {

namespace headless = platform::headless;

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr int UP = platform::extended_key(72);
constexpr int DOWN = platform::extended_key(80);
constexpr int F1 = platform::extended_key(59);
const std::string PROMPT = "You lost, please enter your name: ";

// A classic map as a run leaves it: record read, colours set, score final.
class GameEnd : public ::testing::Test {
 protected:
  void start(std::int32_t score, std::int32_t width = 1366, std::int32_t height = 768) {
    fixture::fresh_game(width, height);
    fixture::write_file("maps/desert/map.def", OLD);
    game.map_file = "maps\\desert\\map.def";
    game.map_layout = mapdata::RecordLayout::classic;
    static_cast<mapdata::MapRecord&>(game) = mapdata::parse_map_record(OLD, mapdata::RecordLayout::classic);
    platform::set_colour(0xFFFFFF, 0x102030);
    platform::draw_text(10, 10, "the run's last frame");
    game.score = score;
  }
  // Keys typed one at a time, 0.1 s apart, from `from` seconds on.
  static void type(const std::vector<int>& keys, double from = 0.1) {
    for (std::size_t i = 0; i < keys.size(); ++i) headless::at_key(from + 0.1 * static_cast<double>(i), keys[i]);
  }
  std::string map_def() const { return fixture::read_file(folder_.path() / "maps/desert/map.def"); }

  static constexpr const char* OLD = "&H102030,7,\"Old\",1.50,2,9\r\n";  // highscore 7
  fixture::WorkingFolder folder_;
};

// Whether the screen holds nothing but `text` at (x, y) on the background:
// the frame equals a cleared screen on which the platform drew only that.
bool shows_only(double x, double y, const std::string& text) {
  const auto frame = headless::frame();
  const std::vector<std::uint32_t> shown(frame.begin(), frame.end());
  platform::clear_screen();
  platform::draw_text(x, y, text);
  const auto expected = headless::frame();
  return std::equal(shown.begin(), shown.end(), expected.begin(), expected.end());
}

TEST_F(GameEnd, OnlyAHigherScoreGetsTheEntry) {
  const struct {
    std::int32_t score, highscore;
    bool entry;
  } cases[] = {{7, 7, false},  {8, 7, true},      {6, 7, false},   {0, -1, true},
               {-1, 0, false}, {MIN, MAX, false}, {MAX, MIN, true}};
  for (const auto& c : cases) {
    start(c.score);
    game.highscore = c.highscore;
    fixture::write_file("maps/desert/map.def", "&H102030," + std::to_string(c.highscore) + ",\"Old\",1.50,2,9\r\n");
    headless::at_key(1.0, platform::KEY_ENTER);
    const auto result = headless::run(GAME_END);
    ASSERT_EQ(result.status, 0) << result.report;
    const bool entered = game.highscore == c.score && map_def().starts_with("1056816,");
    EXPECT_EQ(entered, c.entry) << c.score << " against " << c.highscore;
    if (!c.entry) {
      EXPECT_EQ(game.highscore, c.highscore);
    }
  }
}

TEST_F(GameEnd, YouLostWaitsForAKeyAndLeavesItQueued) {
  const struct {
    double key_at;    // when the key comes; 0: raised during the run, before the screen
    double returned;  // the latest the screen may return
  } cases[] = {{0, 0.001}, {2.0, 2.05}};
  for (const auto& c : cases) {
    start(7);
    headless::at_key(c.key_at, 'q');
    if (c.key_at == 0) headless::advance_us(1);
    const auto result = headless::run(GAME_END);
    ASSERT_EQ(result.status, 0) << result.report;
    EXPECT_GE(headless::now_seconds(), c.key_at);
    EXPECT_LE(headless::now_seconds(), c.returned);
    EXPECT_TRUE(shows_only(683 - 300, 384, "you lost."));
    EXPECT_EQ(map_def(), OLD) << "byte for byte";
    EXPECT_EQ(platform::read_key(), "q");
  }
}

TEST_F(GameEnd, YouLostWithNoKeyWaitsOn) {
  start(7);
  const auto result = headless::run(GAME_END);
  EXPECT_TRUE(result.ran_out);
}

TEST_F(GameEnd, NameEntryKeyRules) {
  const struct {
    const char* what;
    std::string queued;  // left in the queue by the run
    std::vector<int> keys;
    std::string name;
  } cases[] = {
      {"spaces queued by the run are dropped", "  ", {'A', 'n', 'n', 13}, "Ann"},
      {"backspace on an empty name", "", {8, 8, 'a', 8, 8, 13}, ""},
      {"keys that change nothing", "", {27, UP, DOWN, F1, 'B', '"', 7, 0, 9, 10, 31, 'o', 13}, "Bo"},
      {"code page 437 above 127", "", {'M', 0x81, 'l', 255, 128, 13}, "M\x81l\xFF\x80"},
  };
  for (const auto& c : cases) {
    start(8);
    headless::at_text(0, c.queued);
    headless::advance_us(1);
    type(c.keys);
    headless::at_key(100, 'z');  // after Enter: stays queued
    const auto result = headless::run(GAME_END);
    ASSERT_EQ(result.status, 0) << c.what << result.report;
    EXPECT_EQ(game.highscore_name, c.name) << c.what;
    EXPECT_EQ(game.highscore, 8);
    EXPECT_EQ(game.entry_key, platform::KEY_ENTER);
    EXPECT_EQ(map_def(), "1056816,8,\"" + c.name + "\",1.5,2,9\r\n") << c.what;
    EXPECT_LT(headless::now_seconds(), 0.1 * static_cast<double>(c.keys.size()) + 0.2) << "returns at once";
    EXPECT_EQ(headless::pending_events(), 1u);
    // The last entry screen stays, its line 4 px further left per character.
    const double x = 683 - 100 - 4.0 * static_cast<double>(c.name.size());
    EXPECT_TRUE(shows_only(x, 384, PROMPT + c.name)) << c.what;
  }
}

// On the smallest screen the game plays on, 800x600, the longest name
// keeps the prompt whole on the screen, and the highscore line of the next
// run too, even with the largest score.
TEST_F(GameEnd, EachCharacterMovesTheLineLeftUpToTheLongestNameThatStaysOnTheSmallestScreen) {
  constexpr std::size_t LONGEST = 32;
  start(MAX, 800, 600);
  for (const std::size_t typed : {0, 1, 5, 32, 40}) {
    const std::size_t n = std::min(typed, LONGEST);
    headless::at_call(0.1 * static_cast<double>(typed) + 0.05, [n] {
      const double x = 800 / 2.0 - 100 - 4.0 * static_cast<double>(n);
      const std::string line = PROMPT + std::string(n, 'W');
      EXPECT_TRUE(shows_only(x, 300, line)) << n << " characters";
      EXPECT_GE(x, 0);
      EXPECT_LE(x + 8.0 * static_cast<double>(line.size()), 800);
    });
  }
  type(std::vector<int>(40, 'W'), 0.1);
  headless::at_key(5, platform::KEY_ENTER);
  ASSERT_EQ(headless::run(GAME_END).status, 0);
  const std::string name(LONGEST, 'W');
  EXPECT_EQ(game.highscore_name, name);

  EXPECT_EQ(mapdata::read_map_record(game.map_file, mapdata::RecordLayout::classic).highscore_name, name);

  // The next run on that map shows the highscore line from x 2 to its end:
  // its first character, and the rest beyond the status line it overlaps.
  fixture::make_classic_map("desert", map_def(), 2);
  game.map_name = "desert";
  const std::string line = "Highscore: 2147483647 by " + name;
  ASSERT_EQ(line.size(), 57u);
  const double x = 800 - 14.0 * 57;
  bool head_shown = false;
  bool tail_shown = false;
  headless::at_call(headless::now_seconds() + 0.2, [&] {
    head_shown = fixture::text_shown_at(x, 10, line.substr(0, 1));
    tail_shown = fixture::text_shown_at(x + 8 * 42, 10, line.substr(42));
  });
  headless::at_key(headless::now_seconds() + 0.3, platform::KEY_ESCAPE);
  headless::at_key(headless::now_seconds() + 0.4, 'x');
  ASSERT_EQ(headless::run(PLAY_CLASSIC).status, 0);
  EXPECT_EQ(x, 2);
  EXPECT_TRUE(head_shown);
  EXPECT_TRUE(tail_shown);
}

TEST_F(GameEnd, AFailedSaveIsReportedAndKeepsTheOldFile) {
  const struct {
    void (*fault)();
    const char* error;
  } cases[] = {
      {[] { file_faults::fail_next_create(ENOSPC); }, "2 (file not found)"},
      {[] { file_faults::fail_next_writes_after(12); }, "3 (file I/O error)"},
  };
  for (const auto& c : cases) {
    start(8);
    type({'A', 'l', platform::KEY_ENTER});
    c.fault();
    const auto result = headless::run(GAME_END);
    EXPECT_EQ(result.report.rfind(std::string("\nAborting due to runtime error ") + c.error + " at line ", 0), 0u)
        << result.report;
    EXPECT_TRUE(result.report.ends_with(" of inc/general::GAME_END()\n\n")) << result.report;
    EXPECT_EQ(map_def(), OLD);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder_.path() / "maps/desert")) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
  }
}

TEST_F(GameEnd, FreeModeWritesSevenValues) {
  start(8);
  fixture::write_file("maps/desert/map.def", "0,7,old,-0.25,2,300,4");
  game.map_layout = mapdata::RecordLayout::free;
  static_cast<mapdata::MapRecord&>(game) = mapdata::parse_map_record("0,7,old,-0.25,2,300,4", game.map_layout);
  type({'S', 'k', 'y', platform::KEY_ENTER});
  ASSERT_EQ(headless::run(GAME_END).status, 0);
  EXPECT_EQ(map_def(), "0,8,\"Sky\",-0.25,2,300,4\r\n");
}

// The file as it stands when the run ends, or while its name is typed,
// decides: another game's better score stays, byte for byte, and so does
// every value its maker changed by hand.
TEST_F(GameEnd, TheFileAsItStandsAtTheEndDecides) {
  const std::string edited = "&HFF00,7,\"Old\",-3,2,12\r\n";  // a new colour, offset and count by hand
  const std::string better = "1,11,\"Other game\",0,2,9\r\n";
  const struct {
    const char* what;
    std::string at_end;        // the file when GAME_END begins; empty: removed
    std::string while_typing;  // written between the name's keys; empty: nothing
    std::string file;          // the file afterwards
    std::int32_t highscore;    // and GameState's
    std::string holder;
  } cases[] = {
      {"a better score saved during the run: you lost", better, "", better, 11, "Other game"},
      {"a better score saved while the name is typed", OLD, better, better, 11, "Other game"},
      {"a hand edit during the run", edited, "", "65280,8,\"Al\",-3,2,12\r\n", 8, "Al"},
      {"a hand edit while the name is typed", OLD, edited, "65280,8,\"Al\",-3,2,12\r\n", 8, "Al"},
      {"a lower score saved by another game", "1,3,\"Low\",0,2,9\r\n", "", "1,8,\"Al\",0,2,9\r\n", 8, "Al"},
      {"a file that cannot be read: the record read at the start", "", "", "1056816,8,\"Al\",1.5,2,9\r\n", 8,
       "Al"},
  };
  for (const auto& c : cases) {
    start(8);  // the run read OLD, highscore 7
    if (c.at_end.empty()) {
      std::filesystem::remove(folder_.path() / "maps/desert/map.def");
    } else {
      fixture::write_file("maps/desert/map.def", c.at_end);
    }
    if (!c.while_typing.empty()) headless::at_call(0.15, [&] { fixture::write_file("maps/desert/map.def", c.while_typing); });
    type({'A', 'l', platform::KEY_ENTER});
    const auto result = headless::run(GAME_END);
    ASSERT_EQ(result.status, 0) << c.what << result.report;
    EXPECT_EQ(map_def(), c.file) << c.what;
    EXPECT_EQ(game.highscore, c.highscore) << c.what;
    EXPECT_EQ(game.highscore_name, c.holder) << c.what;
  }
}

TEST_F(GameEnd, ABetterScoreFoundAtTheEndShowsYouLost) {
  start(8);
  fixture::write_file("maps/desert/map.def", "1,9,\"Other game\",0,2,9\r\n");
  headless::at_key(0.5, 'q');
  ASSERT_EQ(headless::run(GAME_END).status, 0);
  EXPECT_TRUE(shows_only(683 - 300, 384, "you lost."));
  EXPECT_EQ(map_def(), "1,9,\"Other game\",0,2,9\r\n");
}

}  // namespace
