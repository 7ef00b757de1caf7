// The set-up pieces and the frame loop that the classic and the free run share.
#include "inc/run/run.h"

#include <string>
#include <utility>

#include "inc/general/general.h"
#include "inc/state/game_state.h"
#include "mapdata/map_rules.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t WHITE = 0xFFFFFF;

// The frame waits speed / 1500 s from its own start, until the first clock
// reading past it; the platform sleeps through most of it.
void wait_out_frame_delay() {
  game.frame_start_time = platform::clock_seconds();
  // Speed 30 waits 30 / 1500 = 0.02 s, and speed 1 waits about 0.67 ms.
  platform::wait_until_past(game.frame_start_time + game.speed / 1500.0);
}

// Tiles start at world x 1 and step by bg_w, shifted left by bg_scroll. With bg_w 400 and screen_w
// 800, the last start allowed is 1199. Tiles go at 1, 401 and 801, and bg_tile_x is left at 1201.
void draw_background(platform::SourceLine where) {
  game.bg_tile_x = 1;
  const std::int64_t last_tile_x = std::int64_t{game.bg_w} + game.screen_w - 1;
  while (game.bg_tile_x <= last_tile_x) {
    mapdata::draw_picture(game.bg_tile_x - game.bg_scroll, game.screen_h - game.bg_h, game.background_image,
                          mapdata::DrawMode::opaque, where);
    game.bg_tile_x += game.bg_w;
  }
}

// This reads bg_tile_x as draw_background left it in the same frame, one step past the last tile,
// so it must come after that call.
void wrap_background() {
  if (game.bg_scroll > game.bg_tile_x - mapdata::rules::BACKGROUND_WRAP_WIDTH) game.bg_scroll = 1;
}

void draw_status_lines(platform::SourceLine where) {
  using platform::decimal;
  platform::draw_text(10, 10,
                      "Level: " + decimal(game.level) + "  Punkte: " + decimal(game.score) +
                          "  Speed: " + decimal(game.speed) + " Leben: " + decimal(game.lives),
                      where);
  const std::string highscore_line = "Highscore: " + decimal(game.highscore) + " by " + game.highscore_name;
  // The line is right-aligned at 14 px per character. A 30-character line starts at screen_w -
  // 420.
  platform::draw_text(game.screen_w - 14.0 * static_cast<double>(highscore_line.size()), 10, highscore_line, where);
}

// The level message shows for 5 s after the level-up; its x follows the screen's height.
void draw_level_message(platform::SourceLine where) {
  if (platform::clock_seconds() - 5 < game.level_message_time) {
    // With screen_h 600 and "Sie haben Level 2 erreicht!" (27 characters), x is (300 - 27) * 1.5 =
    // 409.5. y is fixed at 525.
    platform::draw_text((game.screen_h / 2.0 - static_cast<double>(game.level_message.size())) * 1.5, 525,
                        game.level_message, where);
  }
}

// Obstacles 1 and 2 are tested against the runner, in that order: a hit
// costs a life and removes the obstacle.
void take_hits(RunRules& rules, ObstacleRow& row, platform::SourceLine where) {
  // Both obstacles are tested in the same frame, so two hits cost two lives. Setting x to 0 marks
  // an obstacle removed. A removed obstacle 2 becomes the front one after the next recycle and is
  // recycled in turn.
  for (std::int32_t k = 1; k <= mapdata::rules::HIT_TESTED_OBSTACLES; ++k) {
    if (rules.hits_runner(k)) {
      game.lives -= 1;
      row.x(k, where) = 0;
      platform::play_sound(platform::Sound::hit);
    }
  }
}

// A point every 51 frames.
void count_points() {
  game.point_tick += 1;
  if (game.point_tick > 50) {
    game.score += 1;
    game.point_tick = 0;
  }
}

}  // namespace

void check_level() {
  // The threshold is computed in real arithmetic. At level 1 the score must pass 5, and at level 3
  // it must pass 45. Only one level is gained per call, so a score far past the threshold rises
  // one level per frame.
  if (game.score > game.level * (game.level / 2.0) * 10) {
    game.level += 1;
    if (game.level > 5 && game.lives < 2) game.lives += 1;
    game.level_message = "Sie haben Level " + platform::decimal(game.level) + " erreicht!";
    game.level_message_time = platform::clock_seconds();
    platform::play_sound(platform::Sound::level);
  }
}

void update_speed() {
  // Above 3, speed follows 30 - 3 * level, for example 27 at level 1 and 6 at level 8. At level 9
  // the first line gives 3 and the second drops it to 2 in the same call. The next call gives 1,
  // and from then on neither line applies.
  if (game.speed > 3) game.speed = 30 - 3 * game.level;
  if (game.speed < 4 && game.speed > 1 && game.level > 33 - 3 * game.level) game.speed -= 1;
}

// Only the three pictures held in GameState are freed here. The obstacle pictures belong to the
// run's ObstacleRow.
RunPictures::~RunPictures() {
  game.runner_image.reset();
  game.runner_jump_image.reset();
  game.background_image.reset();
}

std::string map_path(std::string_view file) {
  std::string path = "maps\\" + game.map_name + "\\";
  path += file;
  return path;
}

// read_map_record is given the map_file and map_layout set here, so this must come first.
void begin_run_setup(mapdata::RecordLayout layout) {
  game.ground_offset = 0.0;
  game.obstacle_index = 0;
  game.map_file = map_path("map.def");
  game.map_layout = layout;
}

// The record is assigned over GameState's MapRecord part, so every other map field is replaced.
void use_map_record(mapdata::MapRecord record) {
  if (game.map_layout == mapdata::RecordLayout::classic) record.height_range = game.height_range;
  static_cast<mapdata::MapRecord&>(game) = std::move(record);
}

void reset_run_counters() {
  game.speed = 30;
  game.scroll_x = 1;
  game.runner_height = 0;
  game.level = 1;
  game.score = 0;
  game.lives = 3;
  game.bg_tile_x = 0;
  game.bg_scroll = 0;
}

void refuse_row_of_one(platform::SourceLine where) {
  if (game.obstacle_count == 1) platform::raise_error(platform::ERROR_OUT_OF_BOUNDS, where);
}

void load_background(platform::SourceLine where) {
  game.background_image = mapdata::load_picture(map_path("bg.bmp"), where);
  // A null picture leaves a size of 0.
  game.bg_w = game.background_image ? game.background_image->width : 0;
  game.bg_h = game.background_image ? game.background_image->height : 0;
}

void load_obstacle_images(ObstacleRow& row, platform::SourceLine where) {
  // The index counts up from its current value, so this relies on begin_run_setup having set it to
  // 0. It leaves obstacle_index equal to the image count.
  while (game.obstacle_index != game.obstacle_image_count) {
    game.obstacle_index += 1;
    row.images(game.obstacle_index, where) =
        mapdata::load_picture(map_path("hindernis_" + platform::decimal(game.obstacle_index) + ".bmp"), where);
  }
}

// With 4 images, r = 0.6 gives floor(2.4) + 1 = 3.
std::int32_t obstacle_kind_from(double r) { return platform::int_floor(r * game.obstacle_image_count) + 1; }

// The row is spread across one screen width. With screen_w 800 and 5 obstacles, spacing is 200, so
// obstacle 1 lands between 300 and 599.
void place_first_row_obstacle(ObstacleRow& row, std::int32_t i, platform::SourceLine where) {
  const double r1 = platform::random_real();
  const double r2 = platform::random_real();
  const double spacing = game.screen_w / (game.obstacle_count - 1.0);
  row.x(i, where) = platform::round_half_even(platform::int_floor(r1 * 300) + spacing * i + 100);
  row.kind(i, where) = obstacle_kind_from(r2);
}

double base_y() { return game.screen_h - mapdata::rules::BASE_LINE_ABOVE_BOTTOM + game.ground_offset; }

// The window is measured from scroll_x, so it moves with the screen. Both bounds are strict.
bool in_collision_window(std::int32_t obstacle_x) {
  return std::int64_t{game.scroll_x} + mapdata::rules::HIT_WINDOW_LEFT < obstacle_x &&
         obstacle_x < std::int64_t{game.scroll_x} + mapdata::rules::HIT_WINDOW_RIGHT;
}

void draw_obstacle(ObstacleRow& row, std::int32_t i, double y, platform::SourceLine where) {
  // The screen x is the world x minus scroll_x. The picture is chosen by kind, so kind must lie in
  // 1 to obstacle_image_count.
  mapdata::draw_picture(static_cast<double>(row.x(i, where)) - game.scroll_x, y, row.images(row.kind(i, where), where),
                        mapdata::DrawMode::keyed, where);
}

// Later draws cover earlier ones. The runner and obstacles therefore cover the status lines, and
// the level message is drawn over everything.
void compose_frame(RunRules& rules, platform::SourceLine where) {
  platform::lock_screen();
  platform::clear_screen();
  platform::set_colour(WHITE, static_cast<std::uint32_t>(game.background_colour));
  draw_background(where);
  rules.after_background();
  wrap_background();
  draw_status_lines(where);
  rules.draw_runner_and_obstacles();
  draw_level_message(where);
  platform::unlock_screen();
}

// Escape leads to GAME_END and then waits for released input. Running out of lives returns
// straight after GAME_END.
void run_frames(RunRules& rules, ObstacleRow& row, platform::SourceLine where) {
  platform::use_map_sounds(game.map_name);
  for (;;) {
    if (row.x(1, where) == 0) rules.recycle_front_obstacle();
    // One key a frame; only Escape acts, and the player's request to close the program.
    if (platform::read_key() == "\x1b" || platform::close_requested()) {
      GAME_END();
      M_WAIT();
      return;
    }
    // Obstacle 1 is marked removed once it is more than 100 px left of scroll_x. It is recycled at
    // the start of the next frame.
    if (row.x(1, where) < std::int64_t{game.scroll_x} - 100) row.x(1, where) = 0;
    take_hits(rules, row, where);
    if (game.lives < 1) {
      GAME_END();
      return;
    }
    // The background scroll advances 2 per frame, the same as scroll_x.
    game.bg_scroll += 2;
    wait_out_frame_delay();

    compose_frame(rules, where);

    rules.poll_held_keys();
    check_level();
    update_speed();
    count_points();
    platform::sleep_ms(1);
    game.scroll_x += 2;
    // A run goes on only where the player sees it.
    if (platform::focus_lost()) FOCUS_PAUSE();
  }
}
