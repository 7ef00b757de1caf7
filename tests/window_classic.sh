#!/usr/bin/env bash
# A classic run played in the real window under a virtual X server, at two
# screen sizes: "Klassisch", "Wüste", the run drawn, the runner jumping with
# the space bar, a pause with P that holds the run until a key, Escape to the
# game-over screen, back to the main menu with "Zurück", and Escape ending the
# game with status 0.
# Usage: window_classic.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_classic "$1" "$2"

# moving_after_key FROZEN SHOT: the screen has changed since FROZEN; while it
# has not, a key is pressed (one during the pause's first second ends only
# that second, the next ends the pause).
moving_after_key() {
  differs_region "$1" 0 0 "$screen_w" "$screen_h" "$2" && return 0
  key Return
  return 1
}

play_classic() {
  window_start "$1"
  prepare_folder
  local y
  y=$(first_row_y)
  make_references "$(script_to_run "$y" classic-maps)
at 1.9 hold 25
at 2.0 release 25
at 2.1 shot paused.png
at 3.5 key 13
at 3.8 key 27
at 4.1 shot lost.png
end 4.2"

  start_run "$y" classic-maps desert runner.bmp || return
  expect_rise space runnerjump.bmp
  key_down p
  expect "pause" 10 text_shown "$refs/paused.png" $((cx - 100)) $((screen_h * 2 / 3)) 96 16
  key_up p
  ((failures == 0)) || return
  local frozen=$shot
  expect "run held by the pause" 5 same_screen "$frozen" || return
  expect "run going on after a key" 10 moving_after_key "$frozen" || return
  key Escape
  expect "game over" 10 same_screen "$refs/lost.png" || return
  key Return
  expect "classic map menu again" 10 map_menu_shown "$refs/classic-maps.png" || return
  back_to_main_menu_and_quit
}

play_at_every_size play_classic
