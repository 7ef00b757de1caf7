#!/usr/bin/env bash
# A free run played in the real window under a virtual X server, at two
# screen sizes: "Free (Beta)", "Sky", the run drawn, the runner rising with
# the Up arrow, Escape after the first point on a map whose highscore is 0,
# the new highscore's name typed and saved in map.def, back to the main menu
# with "Zurück", and Escape ending the game with status 0.
# Usage: window_free.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_free "$1" "$2"

play_free() {
  window_start "$1"
  prepare_folder
  local map_def="$folder/maps/sky/map.def" name=Tester
  # A sky of its own, wide and sparse (not the shipped one's dense band), so
  # that no obstacle covers the runner while the screen is compared.
  printf '3110086,0,"Pilot",0,4,340,5\r\n' >"$map_def"
  make_references "$(to_run_script "$(second_row_y)" free-maps)
$(name_entry_script "$name")
at 4.4 key 13
end 4.5"

  start_run "$(second_row_y)" free-maps sky char.bmp || return
  expect_rise Up char.bmp
  expect "first point" 20 points_counted "$refs/run.png" || return
  key Escape
  # Keys typed before the name entry opens are the run's, and dropped.
  expect "name entry" 10 same_screen "$refs/empty-name.png" || return
  type_text "$name"
  expect "name typed" 10 same_screen "$refs/name.png" || return
  key Return
  expect "free map menu after the save" 10 map_menu_shown "$refs/free-maps.png" || return
  checks=$((checks + 1))
  grep -qaP '^3110086,[1-9][0-9]*,"Tester",0,4,340,5\r$' "$map_def" ||
    fail "map.def after the new highscore: $(od -c "$map_def" | head -3)"
  back_to_main_menu_and_quit
}

play_at_every_size play_free
