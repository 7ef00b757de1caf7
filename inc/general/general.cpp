// The pause, the wait for released input, and the pieces every menu screen shares.
#include "inc/general/general.h"

#include "inc/state/game_state.h"
#include "mapdata/mapdata.h"
#include "platform/platform.h"

namespace {

double centre_x() { return game.screen_w / 2.0; }
double centre_y() { return game.screen_h / 2.0; }

constexpr double ROW_BAND_HEIGHT = 20;

// "game paused." over the run's last frame, neither cleared nor locked.
void draw_pause_text() { platform::draw_text(game.screen_w / 2.0 - 100, game.screen_h / 3.0 * 2, "game paused."); }

// A pause's end: a second's grace (cut short by a key that came meanwhile),
// then a further key, which stays queued for the run.
void wait_for_a_further_key() {
  platform::sleep_ms(1000);
  platform::sleep_ms(-1);
}

}  // namespace

void poll_mouse_into_state() {
  const platform::MouseState mouse = platform::poll_mouse();
  game.mouse_x = mouse.x;
  game.mouse_y = mouse.y;
  game.mouse_buttons = mouse.buttons;
}

void GAME_PAUSE() {
  platform::ProcedureScope scope{"inc/general", "GAME_PAUSE"};
  draw_pause_text();
  // Hold until P is let go (or the program is to close), then wait for a further key.
  platform::sleep_ms(1);
  while (platform::key_held(platform::SCAN_P) && !platform::close_requested()) platform::sleep_ms(1);
  wait_for_a_further_key();
}

void FOCUS_PAUSE() {
  platform::ProcedureScope scope{"inc/general", "FOCUS_PAUSE"};
  draw_pause_text();
  platform::wait_for_focus();
  wait_for_a_further_key();
}

void end_if_close_requested() {
  if (platform::close_requested()) platform::end_program(0);
}

void M_WAIT() {
  platform::ProcedureScope scope{"inc/general", "M_WAIT"};
  for (;;) {
    poll_mouse_into_state();
    const bool key_was_queued = !platform::read_key().empty();
    if (game.mouse_buttons <= 0 && !key_was_queued) return;
  }
}

void draw_banner(platform::SourceLine where) {
  if (game.banner_tick < 5) {
    mapdata::draw_picture(centre_x() - 150, 10, game.banner_image_1, mapdata::DrawMode::keyed, where);
  }
  if (game.banner_tick > 4) {
    mapdata::draw_picture(centre_x() - 150, 10, game.banner_image_2, mapdata::DrawMode::keyed, where);
  }
  if (game.banner_tick > 7) game.banner_tick = 0;
}

void draw_menu_rows(std::span<const MenuRow> rows, platform::SourceLine where) {
  for (const MenuRow& row : rows) platform::draw_text(centre_x() + row.x, centre_y() + row.y, row.text, where);
}

bool test_menu_rows(std::span<const MenuRow> rows) {
  for (const MenuRow& row : rows) {
    if (row.action == nullptr) continue;
    const double left = centre_x() + row.x;
    const double top = centre_y() + row.y;
    // Each test sees the mouse fields as the previous hit's nested screen left them.
    const bool hit = game.mouse_buttons == 1 && left < game.mouse_x && game.mouse_x < left + row.band_width &&
                     top < game.mouse_y && game.mouse_y < top + ROW_BAND_HEIGHT;
    if (!hit) continue;
    platform::play_sound(platform::Sound::click);
    if (row.action()) return true;
  }
  return false;
}

void run_map_menu(std::span<const MenuRow> rows, platform::SourceLine where) {
  // The screen's first clear is the first frame's, inside its lock: on its
  // own it would finish a bare black frame.
  for (;;) {
    game.banner_tick += 1;
    platform::lock_screen();
    platform::set_colour(0xFFFFFF, 0);
    platform::clear_screen();
    draw_banner(where);
    draw_menu_rows(rows, where);
    platform::unlock_screen();
    platform::sleep_ms(100);
    end_if_close_requested();
    poll_mouse_into_state();
    if (test_menu_rows(rows)) return;
  }
}

void select_map(const char* folder) {
  game.map_name = folder;
  platform::clear_screen();
  M_WAIT();
}
