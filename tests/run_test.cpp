// The steps both runs share: levels and speed.
#include "inc/run/run.h"

#include <gtest/gtest.h>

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

}  // namespace
