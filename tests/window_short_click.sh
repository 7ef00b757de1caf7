#!/usr/bin/env bash
# A tap on a menu row works in the real window: a click held only 10 ms,
# shorter than the menus' 100 ms between mouse polls (a touchpad tap), on
# "Klassisch" opens the classic map menu, and one on "Zurück" goes back.
# Needs the menus' mouse poll to report a press that came and went since the
# last poll; the SDL backend without that loses such taps.
# Usage: window_short_click.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_short_click "$1" "$2"

window_start 1024x768
prepare_folder
make_references "at 0.35 shot main.png
at 0.4 mouse $(first_row_x) $(first_row_y) 1
at 0.6 mouse $(first_row_x) $(first_row_y) 0
at 1.0 shot classic-maps.png
end 1.1"
# Three round trips, so that a tap that happens to meet a poll cannot pass for a fix.
if game_start && expect "main menu" 20 menu_rows_shown "$refs/main.png"; then
  for round in 1 2 3; do
    short_click "$(first_row_x)" "$(first_row_y)"
    expect "classic map menu after 10 ms tap $round" 5 map_menu_shown "$refs/classic-maps.png" || break
    short_click "$(back_row_x)" "$(back_row_y)"
    expect "main menu after 10 ms tap $round on Zurück" 5 menu_rows_shown "$refs/main.png" || break
  done
fi
window_finish
