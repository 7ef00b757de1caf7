// The free map menu and the free run: the runner rises and sinks with W/S or
// the arrow keys, and every obstacle floats at its own height.
#include "inc/free/free.h"

#include <array>

#include "inc/general/general.h"
#include "inc/state/game_state.h"
#include "mapdata/map_rules.h"
#include "platform/platform.h"

namespace {

// The Sky row's action plays one free run on the "sky" folder and returns false, so the map menu
// keeps looping and shows again after the run ends.
bool play_sky() {
  select_map("sky");
  PLAY_FREE();
  return false;
}

// The title row has no action, so it is only drawn. Sky's click band starts at (cx - 200, cy -
// 280) and is 200 px wide. The back row's band has no right bound.
constexpr std::array FREE_MAP_ROWS{
    MAP_TITLE_ROW,
    MenuRow{"Sky", -200, -280, 200, play_sky},
    BACK_ROW,
};

// Takes the floor of a draw times height_range, plus one. With height_range 100 and a draw of 0.5,
// floor(50) + 1 gives 51.
std::int32_t random_height() { return platform::int_floor(platform::random_real() * game.height_range) + 1; }

// Holds the run's row and its height table by reference, so both must outlive it. Heights share
// their indices with row.x and row.kind, and recycle_free_row moves all three together.
class FreeRules final : public RunRules {
 public:
  FreeRules(ObstacleRow& row, platform::Table<std::int32_t>& height) : row_(row), height_(height) {}

  void recycle_front_obstacle() override { recycle_free_row(row_, height_); }

  bool hits_runner(std::int32_t k) override { return free_runner_hit_by(row_.x(k), height_(k)); }

  // The runner's top edge stands runner_height above the base line, and each obstacle's top edge
  // stands its own height above it. draw_index is a GameState counter shared with other code, so
  // it is set back to 0 afterwards.
  void draw_runner_and_obstacles() override {
    mapdata::draw_picture(mapdata::rules::RUNNER_X, base_y() - game.runner_height, game.runner_image,
                          mapdata::DrawMode::keyed);
    for (game.draw_index = 1; game.draw_index <= game.obstacle_count; ++game.draw_index) {
      draw_obstacle(row_, game.draw_index, base_y() - height_(game.draw_index));
    }
    game.draw_index = 0;
  }

  // P pauses before the movement keys are read. If both directions are held, the moves cancel. The
  // range test is done in 64 bits. With height_range 100, the runner climbs from 0 to at most 98
  // and, once up, sinks no lower than 2.
  void poll_held_keys() override {
    if (platform::key_held(platform::SCAN_P)) GAME_PAUSE();
    if ((platform::key_held(platform::SCAN_W) || platform::key_held(platform::SCAN_UP)) &&
        game.runner_height < std::int64_t{game.height_range} - 2) {
      game.runner_height += 2;
    }
    if ((platform::key_held(platform::SCAN_S) || platform::key_held(platform::SCAN_DOWN)) && game.runner_height > 2) {
      game.runner_height -= 2;
    }
  }

 private:
  ObstacleRow& row_;
  platform::Table<std::int32_t>& height_;
};

}  // namespace

// Both tests are strict, and the sums are done in 64 bits, so a height near the int32 limits
// cannot overflow.
bool free_runner_hit_by(std::int32_t obstacle_x, std::int32_t obstacle_height) {
  const std::int64_t height = obstacle_height;
  return in_collision_window(obstacle_x) && height - mapdata::rules::FREE_HIT_BELOW < game.runner_height &&
         game.runner_height < height + mapdata::rules::FREE_HIT_ABOVE;
}

// Obstacle 1 is dropped and the rest move down one, so index 1 stays the frontmost. For example,
// with right_edge 900 and the previous obstacle at 1000, a first draw of 950 fails the 50 px gap.
// Redraws at 1001 to 1200 repeat, each with a new picture, until one reaches 1050. The height is
// drawn only once.
void recycle_free_row(ObstacleRow& row, platform::Table<std::int32_t>& height) {
  const std::int32_t last = game.obstacle_count;
  for (game.obstacle_index = 1; game.obstacle_index < last; ++game.obstacle_index) {
    platform::reseed_random_from_clock();
    row.x(game.obstacle_index) = row.x(game.obstacle_index + 1);
    row.kind(game.obstacle_index) = row.kind(game.obstacle_index + 1);
    height(game.obstacle_index) = height(game.obstacle_index + 1);
  }
  game.obstacle_index = 1;
  // This is the world x of the screen's right edge. Every first placement lands beyond it.
  const std::int64_t right_edge = std::int64_t{game.screen_w} + game.scroll_x;
  row.x(last) = platform::round_half_even(static_cast<double>(right_edge) +
                                          platform::int_floor(platform::random_real() * 250) + 1);
  row.kind(last) = obstacle_kind_from(platform::random_real());
  height(last) = random_height();
  while (row.x(last) < std::int64_t{row.x(last - 1)} + 50 || row.x(last) < right_edge) {
    row.x(last) = platform::round_half_even(static_cast<double>(row.x(last - 1)) +
                                            platform::int_floor(platform::random_real() * 200) + 1);
    row.kind(last) = obstacle_kind_from(platform::random_real());
  }
}

std::unique_ptr<RunRules> free_rules(ObstacleRow& row, platform::Table<std::int32_t>& height) {
  return std::make_unique<FreeRules>(row, height);
}

void MAP_MENU_FREE() {
  platform::ProcedureScope scope{"inc/free", "MAP_MENU_FREE"};
  run_map_menu(FREE_MAP_ROWS);
}

// The record read here sets obstacle_count and obstacle_image_count before the tables are sized
// from them. refuse_row_of_one must run before placement, which divides by obstacle_count - 1.
// `pictures` frees the shared pictures on return.
void PLAY_FREE() {
  platform::ProcedureScope scope{"inc/free", "PLAY_FREE"};
  const RunPictures pictures;

  begin_run_setup(mapdata::RecordLayout::free);
  reset_run_counters();
  use_map_record(mapdata::read_map_record(game.map_file, game.map_layout));

  ObstacleRow row(game.obstacle_image_count, game.obstacle_count);
  platform::Table<std::int32_t> height(game.obstacle_count);
  game.runner_image = mapdata::load_picture(map_path("char.bmp"));
  load_background();
  load_obstacle_images(row);

  refuse_row_of_one();
  // Each obstacle takes two draws for its x and picture, then one for its height, in that order.
  for (game.obstacle_index = 1; game.obstacle_index <= game.obstacle_count; ++game.obstacle_index) {
    place_first_row_obstacle(row, game.obstacle_index);
    height(game.obstacle_index) = random_height();
  }

  FreeRules rules(row, height);
  run_frames(rules, row);
}
