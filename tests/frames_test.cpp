// Which frames the game finishes: a finished frame is shown at once, so the
// menus and the game-over screen must never finish a bare cleared frame (one
// colour only) before their real one. On the headless backend every finished
// frame is looked at as it is finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "inc/general/general.h"
#include "main/main.h"
#include "mapdata/mapdata.h"
#include "platform/backend.h"
#include "tests/game_fixture.h"

namespace {

namespace headless = platform::headless;

// Notes for every finished frame whether it is of one colour.
class BareFrames final : public platform::backend::FrameObserver {
 public:
  BareFrames() { platform::backend::observe_frames(this); }
  ~BareFrames() override { platform::backend::observe_frames(nullptr); }
  BareFrames(const BareFrames&) = delete;
  BareFrames& operator=(const BareFrames&) = delete;

  void lock_waited(double) override {}
  void frame_finished(std::uint64_t) override {
    const auto frame = headless::frame();
    bare.push_back(std::all_of(frame.begin(), frame.end(), [&](std::uint32_t p) { return p == frame[0]; }));
  }
  void frame_taken(std::uint64_t) override {}
  void frame_presented(std::uint64_t) override {}

  std::vector<bool> bare;  // one entry a finished frame, in order
};

// Start-up, the main menu, the classic map menu, "Zurück" and the main menu
// again: after start-up's two (the mode and the text grid's clear) no frame
// is bare.
TEST(FinishedFrames, MenusFinishNoBareFrame) {
  fixture::WorkingFolder folder;
  fixture::fresh_program(1366, 768);
  const double cx = 1366 / 2.0;
  const double cy = 768 / 2.0;
  fixture::click(0.45, static_cast<int>(cx - 100), static_cast<int>(cy - 270));
  fixture::click(1.25, static_cast<int>(cx - 250), static_cast<int>(cy - 340));
  headless::at_key(2.0, platform::KEY_ESCAPE);
  BareFrames frames;
  const auto result = headless::run(TANDREL_MAIN);

  ASSERT_EQ(result.status, 0) << result.report;
  ASSERT_GT(frames.bare.size(), 15u);
  EXPECT_TRUE(frames.bare[0] && frames.bare[1]) << "start-up's own clears";
  for (std::size_t i = 2; i < frames.bare.size(); ++i) EXPECT_FALSE(frames.bare[i]) << "frame " << i + 1;
}

// The game-over screen finishes one frame per screen, each with its text:
// "you lost.", or the prompt after every key of the name entry.
TEST(FinishedFrames, GameOverFinishesOneFrameAScreenWithItsText) {
  const struct {
    const char* what;
    std::int32_t score;
    std::vector<int> keys;
    std::size_t frames;
  } cases[] = {
      {"you lost.", 7, {'x'}, 1},
      {"name entry", 8, {'a', 'b', platform::KEY_BACKSPACE, platform::KEY_ENTER}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::WorkingFolder folder;
    fixture::fresh_game();
    fixture::write_file("maps/desert/map.def", "&H102030,7,\"Old\",1.50,2,9\r\n");
    game.map_layout = mapdata::RecordLayout::classic;
    game.map_file = "maps\\desert\\map.def";
    static_cast<mapdata::MapRecord&>(game) =
        mapdata::parse_map_record(fixture::read_file("maps/desert/map.def"), game.map_layout);
    platform::set_colour(0xFFFFFF, 0x102030);
    game.score = c.score;
    for (std::size_t i = 0; i < c.keys.size(); ++i) headless::at_key(0.1 * static_cast<double>(i + 1), c.keys[i]);
    BareFrames frames;
    const auto result = headless::run(GAME_END);

    ASSERT_EQ(result.status, 0) << result.report;
    EXPECT_EQ(frames.bare, std::vector<bool>(c.frames, false));
  }
}

}  // namespace
