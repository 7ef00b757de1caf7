// The steps both runs share: levels, speed and the background's tiles.
#include "inc/run/run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/game_fixture.h"

namespace {

TEST(RunLevel, ComesAbove5TimesLevelSquaredWithItsMessageAndALifeForALoneOneFrom6) {
  struct Case {
    std::int32_t level, lives, score;
    std::int32_t level_after, lives_after;
  };
  const Case cases[] = {{1, 3, 5, 1, 3},   {1, 3, 6, 2, 3},   {2, 1, 21, 3, 1}, {5, 1, 126, 6, 2},
                        {5, 2, 126, 6, 2}, {5, 3, 126, 6, 3}, {8, 1, 321, 9, 2}};
  for (const Case c : cases) {
    fixture::fresh_game();
    game.level = c.level;
    game.lives = c.lives;
    game.score = c.score;
    check_level();
    EXPECT_EQ(game.level, c.level_after) << "score " << c.score;
    EXPECT_EQ(game.lives, c.lives_after) << "score " << c.score;
    if (c.level_after != c.level) {
      EXPECT_EQ(game.level_message, "Sie haben Level " + std::to_string(c.level_after) + " erreicht!");
      EXPECT_EQ(game.level_message_time, platform::headless::now_seconds());
    }
  }
}

TEST(RunSpeed, Is30Then27DownTo6ThenReaches1AtLevel9) {
  game = GameState{};
  game.speed = 30;
  std::vector<std::int32_t> speeds;
  for (game.level = 1; game.level <= 10; ++game.level) {
    update_speed();
    speeds.push_back(game.speed);
    if (game.level == 9) {
      update_speed();
      speeds.push_back(game.speed);
    }
  }
  EXPECT_EQ(speeds, (std::vector<std::int32_t>{27, 24, 21, 18, 15, 12, 9, 6, 2, 1, 1}));
}

// A run that draws nothing but the frame's shared parts.
class BackgroundOnly final : public RunRules {
 public:
  void recycle_front_obstacle() override {}
  bool hits_runner(std::int32_t) override { return false; }
  void draw_runner_and_obstacles() override {}
  void poll_held_keys() override {}
};

// The background pass and its wrap for every width the loader may give (a
// picture up to 2^31 - 1 px wide loads where memory allows): the tiles step
// past the 32-bit range without overflowing, and the wrap compares in range.
TEST(RunBackground, EveryWidthTheLoaderGivesTilesWithoutOverflow) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::int32_t width;
    std::int64_t bg_scroll, tile_x_after, scroll_after;
  } cases[] = {
      {2560, 2562, 5121, 1},                   // past the wrap: back to 1
      {2560, 100, 5121, 100},                  // before it
      {1 << 30, 100, 1 + 2 * (std::int64_t{1} << 30), 100},
      {MAX, MAX, 1 + 2 * MAX, MAX},            // two tiles: 1 and 2^31
  };
  for (const auto& c : cases) {
    fixture::fresh_game(1366, 768);
    game.background_image = std::make_unique<mapdata::Image>();
    game.background_image->width = 4;
    game.background_image->height = 4;
    game.background_image->pixels.assign(16, 0x123456);
    game.bg_w = c.width;  // as the loader keeps a picture's width
    game.bg_h = 4;
    game.bg_scroll = c.bg_scroll;
    BackgroundOnly rules;
    const auto result = platform::headless::run([&] { compose_frame(rules); });
    ASSERT_EQ(result.status, 0) << result.report;
    EXPECT_EQ(game.bg_tile_x, c.tile_x_after) << c.width;
    EXPECT_EQ(game.bg_scroll, c.scroll_after) << c.width;
  }
}

}  // namespace
