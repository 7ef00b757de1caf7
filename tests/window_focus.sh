#!/usr/bin/env bash
# A classic run pauses while its window is without the keyboard focus, under
# a virtual X server at 1024x768: a second X window takes the focus during the
# run (tests/window/x_helper.cpp), "game paused." shows and the whole screen,
# status line and all, stands still while the focus is away and after it is
# back, until a key is pressed; then the run goes on.
# Usage: window_focus.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_focus "$1" "$2"

thief=""
stop_thief() {
  [[ -n $thief ]] || return 0
  kill "$thief" 2>/dev/null
  wait "$thief" 2>/dev/null
  thief=""
}
trap 'stop_thief; window_cleanup' EXIT

# above_corner FROZEN SHOT: the screen as FROZEN, but for its bottom row,
# where the other window's pixel comes and goes.
above_corner() { same_region "$1" 0 0 "$screen_w" $((screen_h - 1)) "$2"; }
moved_on() { ! above_corner "$@"; }

window_start 1024x768
prepare_folder
make_references "$(to_run_script "$(first_row_y)" classic-maps)
$PAUSE_SCRIPT
end 2.2"

if start_run "$(first_row_y)" classic-maps desert runner.bmp; then
  "$x_helper" take-focus >"$work/$stage/thief.txt" &
  thief=$!
  if expect "pause when another window takes the focus" 10 text_shown "$refs/paused.png" $((cx - 100)) \
    $((screen_h * 2 / 3)) 96 16; then
    frozen=$shot
    checks=$((checks + 1))
    grep -qx focused "$work/$stage/thief.txt" || fail "the other window did not get the focus"
    expect_still "run held while the focus is away" 2 above_corner "$frozen"
    stop_thief
    timeout $((5 * timeout_scale)) xdotool windowfocus --sync "$window"
    # The pause's second of grace, and longer: no key, no run.
    expect_still "run held with the focus back, until a key" 2 above_corner "$frozen"
    key Return
    expect "run going on after a key" 5 moved_on "$frozen"
  fi
fi
window_finish
