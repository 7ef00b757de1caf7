#!/usr/bin/env bash
# The keyboard on the real SDL backend under a virtual X server: every key of
# tests/keys/codes.txt, pressed with xdotool, enters exactly the codes the
# table gives (the browser's test checks the same table on the web backend),
# and the keys the runs ask for hold their scan codes while down. Played on
# the SDL probe (tests/window/sdl_probe.cpp), which prints what the game reads.
# Usage: window_keys.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_keys "$1" "$2"

# F10 ends each key's codes: its own code, extended 68, is no key of the table.
MARKER=17663

# codes_of XDOTOOL_KEY: sets $codes to the codes the key entered, space-separated ("-" for none).
codes_of() {
  key "$1"
  key F10
  local deadline=$((SECONDS + 5 * timeout_scale)) at=""
  while [[ -z $at ]]; do
    at=$(tail -n +$((probe_seen + 1)) "$probe_output" | grep -n -x -m 1 "key $MARKER" | cut -d: -f1)
    [[ -n $at ]] && break
    ((SECONDS < deadline)) || { codes="no marker"; return; }
    sleep 0.02
  done
  codes=$(tail -n +$((probe_seen + 1)) "$probe_output" | head -n $((at - 1)) | sed -n 's/^key //p' | paste -s -d ' ')
  codes=${codes:--}
  probe_seen=$((probe_seen + at))
}

window_start 1024x768
prepare_folder
if probe_start input && expect_lines "the probe" 20 ready; then
  while IFS=$'\t' read -r xdotool_key _ wanted; do
    [[ -z $xdotool_key || $xdotool_key == \#* ]] && continue
    checks=$((checks + 1))
    codes_of "$xdotool_key"
    [[ $codes == "$wanted" ]] || fail "$xdotool_key entered '$codes', not '$wanted'"
  done <"$source_dir/tests/keys/codes.txt"

  # The keys the runs hold, each of them and its twin on the keypad.
  for pair in space:57 p:25 Up:72 KP_Up:72 Down:80 KP_Down:80 Escape:1; do
    key_down "${pair%:*}"
    expect_lines "${pair%:*} held" 5 "held ${pair#*:} 1"
    key_up "${pair%:*}"
    expect_lines "${pair%:*} let go" 5 "held ${pair#*:} 0"
  done
  close_request
  expect_lines "the close request" 5 "key 27647" close
  checks=$((checks + 1))
  game_exit 10
  [[ $game_status == 0 ]] || fail "the close request: status $game_status"
fi
window_finish
