#!/usr/bin/env bash
# Closing the real game as any desktop program closes, under a virtual X
# server at 1024x768: the window manager's close request (WM_DELETE_WINDOW,
# what the close button, Alt+F4 and a logout send) and SIGTERM, SIGHUP and
# SIGINT end the game with status 0 and nothing on standard error: on the
# main menu, in a free run with a new highscore (saved with an empty name),
# and in the name entry (saved with the name as typed so far). The window's
# class is the desktop entry's StartupWMClass.
# Usage: window_close.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_close "$1" "$2"

OLD_RECORD=$'3110086,0,"Pilot",0,4,340,5\r'

# ends_cleanly WHAT: the game ends by itself with status 0 and an empty standard error.
ends_cleanly() {
  checks=$((checks + 1))
  game_exit 10
  [[ $game_status == 0 && ! -s "$work/$stage/stderr.txt" ]] ||
    fail "$1: status $game_status, stderr: $(cat "$work/$stage/stderr.txt")"
}

# saved WHAT PATTERN: the sky's map.def holds one line matching PATTERN.
saved() {
  checks=$((checks + 1))
  grep -qaxP "$2" "$map_def" || fail "$1: map.def holds $(od -c "$map_def" | head -3)"
}

# A free run on "Sky", whose highscore is 0, until its first point.
run_to_a_point() {
  printf '%s\n' "$OLD_RECORD" >"$map_def"
  start_run "$(second_row_y)" free-maps sky char.bmp && expect "first point" 20 points_counted "$refs/run.png"
}

# ... and on to the name entry with "Tes" typed.
name_typed() {
  run_to_a_point || return
  key Escape
  expect "name entry" 10 same_screen "$refs/empty-name.png" || return
  type_text Tes
  expect "name typed" 10 same_screen "$refs/name.png"
}

window_start 1024x768
prepare_folder
map_def="$folder/maps/sky/map.def"
printf '%s\n' "$OLD_RECORD" >"$map_def"
make_references "$(to_run_script "$(second_row_y)" free-maps)
$(name_entry_script Tes)
end 4.4"

if game_start && expect "main menu" 20 menu_rows_shown "$refs/main.png"; then
  # Docks match the window to the desktop entry by its class.
  checks=$((checks + 1))
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$source_dir/packaging/tandrel.desktop.in")
  [[ -n $wm_class && $(xprop -id "$window" WM_CLASS) == "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\"" ]] ||
    fail "the window's class, $(xprop -id "$window" WM_CLASS), is not the desktop entry's '$wm_class'"
  close_request
  ends_cleanly "the close request on the main menu"
  saved "the close request on the main menu" "$OLD_RECORD"
fi

if run_to_a_point; then
  close_request
  ends_cleanly "the close request in a run"
  saved "the close request in a run" '3110086,[1-9][0-9]*,"",0,4,340,5\r'
fi

if name_typed; then
  close_request
  ends_cleanly "the close request in the name entry"
  saved "the close request in the name entry" '3110086,[1-9][0-9]*,"Tes",0,4,340,5\r'
fi

if run_to_a_point; then
  kill -TERM "$game_pid"
  ends_cleanly "SIGTERM in a run"
  saved "SIGTERM in a run" '3110086,[1-9][0-9]*,"",0,4,340,5\r'
fi

if name_typed; then
  kill -HUP "$game_pid"
  ends_cleanly "SIGHUP in the name entry"
  saved "SIGHUP in the name entry" '3110086,[1-9][0-9]*,"Tes",0,4,340,5\r'
fi

printf '%s\n' "$OLD_RECORD" >"$map_def"
if game_start && expect "main menu" 20 menu_rows_shown "$refs/main.png"; then
  kill -INT "$game_pid"
  ends_cleanly "SIGINT on the main menu"
fi
window_finish
