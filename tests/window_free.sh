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

# The status line's points: "Level: 1  Punkte: " is 18 characters from x 10.
points_x=$((10 + 18 * 8))
# points_counted REFERENCE SHOT: the status line still starts as in the
# reference, whose points are 0, and the first digit of the points differs.
points_counted() {
  same_region "$1" 10 10 $((points_x - 10)) 16 "$2" && differs_region "$1" "$points_x" 10 8 16 "$2"
}

play_free() {
  window_start "$1"
  prepare_folder
  local map_def="$folder/maps/sky/map.def" name=Tester
  # A sky of its own, wide and sparse (not the shipped one's dense band), so
  # that no obstacle covers the runner while the screen is compared.
  printf '3110086,0,"Pilot",0,4,340,5\r\n' >"$map_def"
  local x y
  x=$(first_row_x)
  y=$(first_row_y)
  make_references "at 0.35 shot main.png
at 0.4 mouse $x $(second_row_y) 1
at 0.6 mouse $x $(second_row_y) 0
at 1.0 shot free-maps.png
at 1.1 mouse $x $y 1
at 1.3 mouse $x $y 0
at 1.8 shot run.png
at 4.0 key 27
at 4.1 shot prompt.png
at 4.2 text $name
at 4.3 shot name.png
at 4.4 key 13
end 4.5"

  start_run "$(second_row_y)" free-maps sky char.bmp || return
  expect_rise Up char.bmp
  expect "first point" 20 points_counted "$refs/run.png" || return
  key Escape
  # The name is typed once its entry shows: keys that come before are the run's.
  expect "name prompt" 10 same_screen "$refs/prompt.png" || return
  type_text "$name"
  expect "name entry" 10 same_screen "$refs/name.png" || return
  key Return
  expect "free map menu after the save" 10 map_menu_shown "$refs/free-maps.png" || return
  checks=$((checks + 1))
  grep -qaP '^3110086,[1-9][0-9]*,"Tester",0,4,340,5\r$' "$map_def" ||
    fail "map.def after the new highscore: $(od -c "$map_def" | head -3)"
  back_to_main_menu_and_quit
}

play_at_every_size play_free
