// The classic maps' pictures agree with the jump. Every jump over every
// obstacle picture of the shipped classic maps is played on the real frame
// loop, for every frame in which the space bar can start it, at both
// parities of the obstacle's x and every phase of the jump's slow middle:
// - in a jump that the game counts as clear, no obstacle pixel covers a
//   runner pixel in any frame, from the frames on the ground before it to
//   those after its landing;
// - a hit by walking into the obstacle or by a jump started too late shows
//   the two overlapping in a frame before the hit (the hit itself removes
//   the obstacle before that frame is drawn), and so does any hit while the
//   runner is on the ground. A jump started too early comes down onto the
//   obstacle and may lose the life before they touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "inc/classic/classic.h"
#include "inc/run/run.h"
#include "inc/state/game_state.h"
#include "mapdata/map_rules.h"
#include "platform/headless.h"
#include "tests/game_fixture.h"

namespace {

constexpr std::int32_t SCREEN_W = 400;
constexpr std::int32_t SCREEN_H = 300;
constexpr std::int32_t RUNNER_X = mapdata::rules::RUNNER_X;
// Where the obstacle stands on the screen when a trial begins, and where it
// has passed the runner for good.
constexpr std::int32_t START_X = 300;
constexpr std::int32_t PASSED_X = 140;
// The jump falls once its phase has passed this.
constexpr std::int32_t FALL_TICK = 18;

// One run past one obstacle: the space bar held in the frame in which the
// obstacle stands at `jump_at` on the screen, or never.
struct Trial {
  std::int32_t parity;    // of the obstacle's screen x
  std::int32_t phase;     // point_tick when the run starts
  std::optional<std::int32_t> jump_at;
};

struct Outcome {
  bool hit = false;
  bool hit_falling = false;  // the runner was coming down from a jump then
  bool overlapped = false;
  std::int32_t first_overlap_x = 0;  // the obstacle's screen x then
  std::int32_t first_overlap_height = 0;
};

// Whether a keyed picture drawn with its top left corner at (x, y) shows all
// its pixels on the screen, that is whether nothing drawn later covers it.
bool shown_whole(const mapdata::Image& picture, std::int32_t x, std::int32_t y) {
  for (std::int32_t row = 0; row < picture.height; ++row) {
    for (std::int32_t column = 0; column < picture.width; ++column) {
      const std::uint32_t colour = picture.pixels[static_cast<std::size_t>(row * picture.width + column)] & 0xFFFFFF;
      if (colour == mapdata::key_colour) continue;
      if ((platform::headless::pixel(x + column, y + row) & 0xFFFFFF) != colour) return false;
    }
  }
  return true;
}

std::set<std::uint32_t> colours(const mapdata::Image& picture) {
  std::set<std::uint32_t> found;
  for (const std::uint32_t pixel : picture.pixels) {
    if ((pixel & 0xFFFFFF) != mapdata::key_colour) found.insert(pixel & 0xFFFFFF);
  }
  return found;
}

// The classic rules as they are, watched: after each frame's runner and
// obstacles it looks whether the runner is covered; it holds the space bar
// for the trial's jump and ends the run once the obstacle has passed.
class WatchedRules final : public RunRules {
 public:
  WatchedRules(ObstacleRow& row, const Trial& trial, Outcome& outcome)
      : inner_(classic_rules(row)), row_(row), trial_(trial), outcome_(outcome) {}

  void recycle_front_obstacle() override { inner_->recycle_front_obstacle(); }
  bool hits_runner(std::int32_t k) override {
    const bool hit = inner_->hits_runner(k);
    if (hit && !outcome_.hit) {
      outcome_.hit = true;
      outcome_.hit_falling = game.jump_tick > FALL_TICK;
    }
    return hit;
  }
  void after_background() override { inner_->after_background(); }
  void draw_runner_and_obstacles() override {
    inner_->draw_runner_and_obstacles();
    const mapdata::Picture& runner = game.jump_tick > 0 ? game.runner_jump_image : game.runner_image;
    if (!outcome_.overlapped &&
        !shown_whole(*runner, RUNNER_X, platform::to_pixel(base_y() - game.runner_height))) {
      outcome_.overlapped = true;
      outcome_.first_overlap_x = obstacle_x();
      outcome_.first_overlap_height = game.runner_height;
    }
  }
  void poll_held_keys() override {
    const double now = platform::headless::now_seconds();
    if (trial_.jump_at && obstacle_x() == *trial_.jump_at) {
      platform::headless::at_hold(now, platform::SCAN_SPACE);
    } else {
      platform::headless::at_release(now, platform::SCAN_SPACE);
    }
    inner_->poll_held_keys();
    if (outcome_.hit || obstacle_x() < PASSED_X) platform::headless::set_end_time(now);
  }

 private:
  std::int32_t obstacle_x() const { return row_.x(1) - game.scroll_x; }

  std::unique_ptr<RunRules> inner_;
  ObstacleRow& row_;
  const Trial& trial_;
  Outcome& outcome_;
};

class ClassicMapPictures {
 public:
  explicit ClassicMapPictures(const std::string& map) {
    platform::headless::reset({SCREEN_W, SCREEN_H});
    game = GameState{};
    game.screen_w = SCREEN_W;
    game.screen_h = SCREEN_H;
    game.map_name = map;
    begin_run_setup(mapdata::RecordLayout::classic);
    use_map_record(mapdata::read_map_record(game.map_file, game.map_layout));
    row_ = std::make_unique<ObstacleRow>(game.obstacle_image_count, 5);
    game.runner_image = mapdata::load_picture(map_path("runner.bmp"));
    game.runner_jump_image = mapdata::load_picture(map_path("runnerjump.bmp"));
    load_background();
    load_obstacle_images(*row_);
  }

  std::int32_t kinds() const { return game.obstacle_image_count; }

  // The overlap test needs a covered runner pixel to change colour.
  bool colours_apart(std::int32_t kind) const {
    std::set<std::uint32_t> runner = colours(*game.runner_image);
    runner.merge(colours(*game.runner_jump_image));
    for (const std::uint32_t colour : colours(*row_->images(kind))) {
      if (runner.count(colour) != 0) return false;
    }
    return true;
  }

  // One run from the first frame until the obstacle of this kind has passed
  // or hit, with nothing else on the track.
  Outcome play(std::int32_t kind, const Trial& trial) {
    platform::headless::reset({SCREEN_W, SCREEN_H});
    platform::headless::set_step_us(1000);
    platform::set_screen_mode(SCREEN_W, SCREEN_H, 32, 1, 1, 0);
    platform::set_text_grid(SCREEN_W / 8, SCREEN_H / 16);
    reset_run_counters();
    game.jump_tick = 0;
    game.jump_lift = 0.0;
    game.point_tick = trial.phase;
    for (std::int32_t i = 1; i <= 5; ++i) {
      row_->x(i) = 1'000'000 * i;
      row_->kind(i) = kind;
    }
    row_->x(1) = game.scroll_x + START_X + trial.parity;
    Outcome outcome;
    WatchedRules rules(*row_, trial, outcome);
    const auto result = platform::headless::run([&] { run_frames(rules, *row_); });
    EXPECT_TRUE(result.ran_out) << result.report;
    return outcome;
  }

 private:
  std::unique_ptr<ObstacleRow> row_;
};

class JumpArt : public ::testing::TestWithParam<const char*> {};

TEST_P(JumpArt, AClearJumpNeverTouchesAndALateOneOrAWalkInTouchesBeforeTheHit) {
  fixture::WorkingFolder folder;
  std::filesystem::create_directory(folder.path() / "maps");
  std::filesystem::copy(std::filesystem::path{TANDREL_SOURCE_DIR} / "data" / "maps" / GetParam(),
                        folder.path() / "maps" / GetParam(), std::filesystem::copy_options::recursive);
  ClassicMapPictures map(GetParam());
  ASSERT_GE(map.kinds(), 1);
  for (std::int32_t kind = 1; kind <= map.kinds(); ++kind) {
    ASSERT_TRUE(map.colours_apart(kind)) << "obstacle " << kind << " shares a colour with the runner";
    for (std::int32_t parity = 0; parity < 2; ++parity) {
      for (std::int32_t phase = 0; phase < 3; ++phase) {
        const std::string where = std::string(GetParam()) + " obstacle " + std::to_string(kind) + ", x parity " +
                                  std::to_string(parity) + ", point_tick " + std::to_string(phase);
        const Outcome walk_in = map.play(kind, {parity, phase, std::nullopt});
        EXPECT_TRUE(walk_in.hit) << where;
        EXPECT_TRUE(walk_in.overlapped) << where << ": walking into it";
        std::int32_t clear = 0;
        for (std::int32_t at = START_X + parity; at > RUNNER_X; at -= 2) {
          const Outcome jump = map.play(kind, {parity, phase, at});
          if (!jump.hit) {
            ++clear;
            EXPECT_FALSE(jump.overlapped) << where << ", jump at x " << at << ": clear, yet touched at obstacle x "
                                          << jump.first_overlap_x << ", height " << jump.first_overlap_height;
          } else if (!jump.hit_falling) {
            EXPECT_TRUE(jump.overlapped) << where << ", jump at x " << at << ": hit, yet never touched";
          }
        }
        EXPECT_GT(clear, 0) << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ShippedClassicMaps, JumpArt, ::testing::Values("desert", "city"));

}  // namespace
