#!/usr/bin/env bash
# A big desktop in the real window: at 3840x2160 (twice 1920x1080 both ways)
# the game plays at 1920x1080 with every pixel shown as a 2x2 square. The
# main menu (either banner) and the classic map menu equal the headless
# driver's 1920x1080 pictures doubled, pixel for pixel; clicks at the doubled
# places of "Klassisch" and "Zurück" hit them; Escape ends the game with status 0.
# Usage: window_big_desktop.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_big_desktop "$1" "$2"

# doubled REFERENCE SHOT: the shot is the reference with each pixel a 2x2 square.
doubled() {
  local big="${1%.png}-doubled.png"
  [[ -e $big ]] || convert "$1" -sample 200% "$big"
  same_screen "$big" "$2"
}
# doubled_either REFERENCE_1 REFERENCE_2 SHOT: the shot is one of them doubled (the banner blinks).
doubled_either() { doubled "$1" "$3" || doubled "$2" "$3"; }

window_start 3840x2160
prepare_folder
# The game's own size, its middle and its rows, for the references and the clicks.
screen_w=1920 screen_h=1080 cx=960 cy=540
make_references "at 0.15 shot main-1.png
at 0.55 shot main-2.png
at 0.6 mouse $(first_row_x) $(first_row_y) 1
at 0.8 mouse $(first_row_x) $(first_row_y) 0
at 1.25 shot classic-maps-1.png
at 1.65 shot classic-maps-2.png
end 1.7"
klassisch=("$((2 * $(first_row_x)))" "$((2 * $(first_row_y)))")
back=("$((2 * $(back_row_x)))" "$((2 * $(back_row_y)))")
screen_w=3840 screen_h=2160

if game_start && expect "main menu doubled" 20 doubled_either "$refs/main-1.png" "$refs/main-2.png"; then
  click "${klassisch[@]}"
  if expect "classic map menu doubled" 10 doubled_either "$refs/classic-maps-1.png" "$refs/classic-maps-2.png"; then
    click "${back[@]}"
    expect "main menu again" 10 doubled_either "$refs/main-1.png" "$refs/main-2.png" && key Escape
    checks=$((checks + 1))
    game_exit 10
    [[ $game_status == 0 ]] || fail "Escape on the main menu: status $game_status"
  fi
fi
window_finish
