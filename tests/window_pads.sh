#!/usr/bin/env bash
# Gamepads on the real SDL backend under a virtual X server at 1024x768, as
# SDL's virtual game controllers that the SDL probe plugs in and works
# (tests/window/sdl_probe.cpp). First what the game reads from each button
# and from two pads at once; then the game itself played with pads alone:
# the stick steers the pointer onto "Klassisch" and "Wüste" (the pointer
# shows while it moves), A opens them and jumps, Start pauses, B ends the run,
# a second pad plugged in while the first is unplugged goes back with
# "Zurück", and Back ends the game with status 0.
# Usage: window_pads.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_pads "$1" "$2"

# press PAD BUTTON: the button goes down and up again, held as a hand holds
# it: SDL looks at a virtual pad every few milliseconds (when the machine
# keeps up), and a press let go before a look is never seen.
press() {
  pad_command button "$1" "$2" 1 && sleep 0.15 && pad_command button "$1" "$2" 0
}

# steer PAD X0 X1 Y0 Y1: the pad's stick moves the pointer into the
# rectangle, across fully and up or down gently (short of holding Up or Down).
steer() {
  local pad=$1 x0=$2 x1=$3 y0=$4 y1=$5 sx sy
  local deadline=$((SECONDS + 30 * timeout_scale))
  checks=$((checks + 1))
  while ((SECONDS < deadline)); do
    eval "$(xdotool getmouselocation --shell)"
    sx=0
    sy=0
    ((X < x0)) && sx=32767
    ((X > x1)) && sx=-32767
    ((Y < y0)) && sy=15000
    ((Y > y1)) && sy=-15000
    pad_command axis "$pad" leftx "$sx" && pad_command axis "$pad" lefty "$sy" || return 1
    ((sx == 0 && sy == 0)) && return 0
    sleep 0.02
  done
  fail "the pointer steered to ($x0..$x1, $y0..$y1) stands at ($X, $Y)"
  return 1
}

pointer_shown() { [[ $("$x_helper" pointer) -gt 0 ]]; }

# moving_after_dpad FROZEN SHOT: the screen has changed since FROZEN; while it
# has not, the D-pad's up is pressed, a key the classic run drops (one during
# the pause's first second ends only that second, the next ends the pause).
moving_after_dpad() {
  differs_region "$1" 0 0 "$screen_w" "$screen_h" "$2" && return 0
  press 1 dpup
  return 1
}

window_start 1024x768
prepare_folder

# --- what the game reads --------------------------------------------------------
if probe_start input && expect_lines "the probe" 20 ready; then
  pad_command attach
  for button in a:"key 32":"held 57" start:"key 112":"held 25" b:"key 27":"held 1" back:"key 27":"held 1" \
    dpup:"key 18687":"held 72" dpdown:"key 20735":"held 80"; do
    IFS=: read -r name entered held <<<"$button"
    pad_command button 1 "$name" 1
    expect_lines "pad button $name pressed" 5 "$entered" "$held 1"
    pad_command button 1 "$name" 0
    expect_lines "pad button $name let go" 5 "$held 0"
  done
  press 1 a
  expect_lines "a click of A" 5 "mouse [0-9]+ [0-9]+ 1" "mouse [0-9]+ [0-9]+ 0"
  for stick in -32767:"key 18687":"held 72" 32767:"key 20735":"held 80"; do
    IFS=: read -r value entered held <<<"$stick"
    pad_command axis 1 lefty "$value"
    expect_lines "the stick at $value" 5 "$entered" "$held 1"
    pad_command axis 1 lefty 0
    expect_lines "the stick back" 5 "$held 0"
  done

  # Two pads hold the space bar together; unplugging one lets its hold go.
  pad_command attach
  pad_command button 1 a 1
  pad_command button 2 a 1
  expect_lines "A on both pads" 5 "key 32" "key 32" "held 57 1"
  before=$probe_seen
  pad_command button 1 a 0
  pad_command button 2 start 1
  expect_lines "Start on pad 2" 5 "key 112" "held 25 1"
  checks=$((checks + 1))
  tail -n +$((before + 1)) "$probe_output" | head -n $((probe_seen - before)) | grep -qx "held 57 0" &&
    fail "pad 1 let go of the space bar that pad 2 still holds"
  pad_command detach 2
  expect_lines "pad 2 unplugged" 5 "held 57 0" "held 25 0"

  # The stick moves the pointer while the game reads the mouse.
  pad_command axis 1 leftx 32767
  checks=$((checks + 1))
  deadline=$((SECONDS + 5 * timeout_scale))
  until eval "$(xdotool getmouselocation --shell)" && ((X > 100)); do
    ((SECONDS < deadline)) || { fail "the stick did not move the pointer: at ($X, $Y)"; break; }
    sleep 0.05
  done
  pad_command axis 1 leftx 0
  close_request
  expect_lines "the close request" 5 close
  game_exit 10
fi
game_stop

# --- the game played with pads --------------------------------------------------
make_references "$(to_run_script "$(first_row_y)" classic-maps)
$PAUSE_SCRIPT
at 3.5 key 13
at 3.8 key 27
at 4.1 shot lost.png
end 4.2"
if probe_start game && expect "main menu" 20 menu_rows_shown "$refs/main.png"; then
  pad_command attach
  expect "the pointer hidden while still" 10 sh -c "[ \"\$('$x_helper' pointer)\" = 0 ]"
  steer 1 $((cx - 180)) $((cx - 20)) $((cy - 275)) $((cy - 265)) &&
    checks=$((checks + 1)) && { pointer_shown || fail "the pointer is hidden after the pad moved it"; }
  press 1 a
  expect "classic map menu" 10 map_menu_shown "$refs/classic-maps.png" || exit 1
  press 1 a
  expect "desert run" 10 run_drawn desert runner.bmp "$refs/run.png" || exit 1
  pad_command button 1 a 1
  expect "runner jumping with A" 10 sprite_above "$map/runnerjump.bmp" 200 "$(base_y)" 10
  pad_command button 1 a 0
  press 1 start
  expect "pause with Start" 10 text_shown "$refs/paused.png" $((cx - 100)) $((screen_h * 2 / 3)) 96 16 &&
    expect "run going on after a key" 10 moving_after_dpad "$shot"
  press 1 b  # Escape: ends the run
  expect "game over" 10 same_screen "$refs/lost.png"
  press 1 a
  expect "classic map menu again" 10 map_menu_shown "$refs/classic-maps.png"
  pad_command attach
  pad_command detach 1
  steer 2 $((cx - 280)) $((cx - 120)) $((cy - 345)) $((cy - 335))
  press 2 a
  expect "main menu after Zurück" 10 menu_rows_shown "$refs/main.png"
  pad_command button 2 back 1  # held until the game has ended
  checks=$((checks + 1))
  game_exit 10
  [[ $game_status == 0 ]] || fail "Back on the main menu: status $game_status, stderr: $(cat "$work/$stage/stderr.txt")"
fi
window_finish
