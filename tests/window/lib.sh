# shellcheck shell=bash
# Sourced by the real-window tests: a virtual X server of a given size, the
# real game in a prepared working folder, X input with xdotool, and waits for
# what the screen shows (screenshots compared with the headless driver's
# pictures of the same screens), each with a timeout. The screenshots of a
# failing check are kept in <build folder>/window-artifacts/<test>/.
#
# Usage in a test (see window_classic.sh):
#   source "$(dirname "$0")/window/lib.sh"
#   window_init <test name> <tandrel binary> <source folder>
#   play() { window_start "$1"; prepare_folder; make_references "..."; start_run ...; }
#   play_at_every_size play   # each size with its own X server; the summary and status
#
# WINDOW_SIZES="1024x768" plays fewer sizes, WINDOW_TIMEOUT_SCALE=4 waits
# longer (a sanitizer's build), WINDOW_VERBOSE=1 prints when each screen was
# seen, WINDOW_KEEP=1 keeps the working folder with every screenshot.

# --- set-up and clean-up -----------------------------------------------------

window_init() {
  test_name=$1
  binary=$(realpath "$2")
  source_dir=$(realpath "$3")
  driver=${WINDOW_DRIVER:-$(dirname "$binary")/tandrel_headless_driver}
  # The test tools built beside the game (tests/window/x_helper.cpp, sdl_probe.cpp).
  x_helper=$(dirname "$binary")/tandrel_x_helper
  probe=$(dirname "$binary")/tandrel_sdl_probe
  artifacts=$(dirname "$binary")/window-artifacts/$test_name
  # A slower build (a sanitizer's) gets longer timeouts.
  timeout_scale=${WINDOW_TIMEOUT_SCALE:-1}
  failures=0
  checks=0
  xvfb_pid=""
  game_pid=""
  for tool in Xvfb xdotool xprop import convert compare; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
  done
  [[ -x $driver ]] || { echo "FAIL: no headless driver at $driver"; exit 1; }
  work=$(mktemp -d)
  rm -rf "$artifacts"
  trap window_cleanup EXIT
}

window_cleanup() {
  game_stop
  window_stop
  [[ -n ${WINDOW_KEEP:-} ]] || rm -rf "$work"
}

# The screen sizes every window test plays at (WINDOW_SIZES overrides).
window_sizes() { echo "${WINDOW_SIZES:-1024x768 1920x1080}"; }

# window_start WxH: a virtual X server with one screen of that size; sets
# DISPLAY, screen_w, screen_h and the screen's middle cx, cy.
window_start() {
  screen_w=${1%x*}
  screen_h=${1#*x}
  cx=$((screen_w / 2))
  cy=$((screen_h / 2))
  stage="${screen_w}x${screen_h}"
  mkdir -p "$work/$stage/shots"
  # A server that loses a race for a display number to another test's gets another try.
  for _ in 1 2 3; do
    start_xvfb && return 0
  done
  echo "FAIL: Xvfb did not start: $(cat "$work/$stage/xvfb.log")"
  exit 1
}

# start_xvfb: one try at a server for window_start; sets DISPLAY.
start_xvfb() {
  local display_file="$work/$stage/display"
  rm -f "$display_file"
  # -displayfd: the server picks a free display and writes its number once it is ready.
  Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp 3>"$display_file" 2>"$work/$stage/xvfb.log" &
  xvfb_pid=$!
  local deadline=$((SECONDS + 10 * timeout_scale))
  until [[ -s $display_file ]]; do
    if ((SECONDS >= deadline)) || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      window_stop
      return 1
    fi
    sleep 0.05
  done
  DISPLAY=":$(head -n 1 "$display_file")"
  export DISPLAY
}

window_stop() {
  [[ -n $xvfb_pid ]] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}

# prepare_folder: the game's working folder for this screen, a copy of data/.
prepare_folder() {
  folder="$work/$stage/game"
  rm -rf "$folder"
  cp -r "$source_dir/data" "$folder"
}

# game_start: the real game in $folder; returns once its window ($window)
# is there, holds the input focus and has the pointer over it.
# The game starts with the close signals' default handling, whatever the
# test was started with (nohup ignores SIGHUP, a background job SIGINT),
# since a signal the game was started ignoring stays ignored.
game_start() {
  (cd "$folder" && exec env --default-signal=HUP,INT,TERM "$binary") 2>"$work/$stage/stderr.txt" &
  game_pid=$!
  window_found '^Tandrel$'
}

# probe_start MODE: the SDL probe (tests/window/sdl_probe.cpp) in $folder
# instead of the game, "game" or "input"; pad_command feeds it, its lines
# go to $probe_output. Returns as game_start does.
probe_start() {
  local fifo="$work/$stage/pads"
  probe_output="$work/$stage/probe.txt"
  probe_seen=0
  rm -f "$fifo" "$probe_output"
  mkfifo "$fifo"
  exec {pad_fd}<>"$fifo"
  (cd "$folder" && exec "$probe" "$1" <&"$pad_fd" >"$probe_output") 2>"$work/$stage/stderr.txt" &
  game_pid=$!
  window_found "$([[ $1 == game ]] && echo '^Tandrel$' || echo '^Tandrel probe$')"
}

# window_found NAME: waits for the game's window of that name, focuses it and puts the pointer on it.
window_found() {
  window=$(timeout $((20 * timeout_scale)) xdotool search --sync --name "$1" 2>/dev/null | head -n 1)
  if [[ -z $window ]]; then
    fail "no game window within $((20 * timeout_scale)) s; stderr: $(cat "$work/$stage/stderr.txt")"
    return 1
  fi
  timeout $((5 * timeout_scale)) xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove 1 1
}

# close_request: the window manager's request to close the game's window
# (WM_DELETE_WINDOW), as its close button or Alt+F4 sends it.
close_request() { "$x_helper" close "$window"; }

# pad_command COMMAND: one command to the probe's virtual pads (see
# sdl_probe.cpp); returns once the probe has carried it out.
pad_command() {
  local before
  before=$(grep -c -x done "$probe_output")
  echo "$*" >&"$pad_fd"
  local deadline=$((SECONDS + 5 * timeout_scale))
  until (($(grep -c -x done "$probe_output") > before)); do
    if grep -q '^bad command' "$probe_output" || ((SECONDS >= deadline)); then
      fail "pad command '$*': $(tail -n 1 "$probe_output")"
      return 1
    fi
    sleep 0.01
  done
}

# expect_lines WHAT TIMEOUT LINE...: waits until the probe has printed a
# line matching each extended regular expression LINE (in any order) after
# the lines already seen; they are seen then.
expect_lines() {
  local what=$1 timeout=$2
  shift 2
  checks=$((checks + 1))
  local deadline=$((SECONDS + timeout * timeout_scale))
  while :; do
    local last=0 line at missing=0
    for line in "$@"; do
      at=$(tail -n +$((probe_seen + 1)) "$probe_output" | grep -n -x -m 1 -E -- "$line" | cut -d: -f1)
      if [[ -z $at ]]; then
        missing=1
        break
      fi
      ((at > last)) && last=$at
    done
    if ((missing == 0)); then
      probe_seen=$((probe_seen + last))
      return 0
    fi
    if ((SECONDS >= deadline)); then
      fail "$what: not printed within $((timeout * timeout_scale)) s: $* (printed: $(tail -n +$((probe_seen + 1)) "$probe_output" | tr '\n' ' '))"
      return 1
    fi
    sleep 0.02
  done
}

# game_exit TIMEOUT: waits for the game to end and sets game_status to its
# exit status, or to "running" (and stops it) when it still runs after
# TIMEOUT seconds.
game_exit() {
  local deadline=$((SECONDS + $1 * timeout_scale))
  while kill -0 "$game_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
  if kill -0 "$game_pid" 2>/dev/null; then
    game_stop
    game_status=running
    return
  fi
  wait "$game_pid"
  game_status=$?
  game_pid=""
}

game_stop() {
  [[ -n ${pad_fd:-} ]] && exec {pad_fd}>&-
  pad_fd=""
  [[ -n $game_pid ]] || return 0
  kill "$game_pid" 2>/dev/null
  wait "$game_pid" 2>/dev/null
  game_pid=""
}

# --- results -----------------------------------------------------------------

fail() {
  echo "FAIL [$stage]: $*"
  failures=$((failures + 1))
}

# Keeps this screen's screenshots as PNG files for a look at what went wrong.
keep_screenshots() {
  mkdir -p "$artifacts/$stage"
  local shot
  for shot in "$work/$stage/shots"/*.ppm; do
    [[ -e $shot ]] && convert "$shot" "$artifacts/$stage/$(basename "$shot" .ppm).png"
  done
  cp "$work/$stage/stderr.txt" "$artifacts/$stage/" 2>/dev/null
  echo "screenshots kept in $artifacts/$stage"
}

# play_at_every_size FUNCTION: FUNCTION WxH for every screen size, each with
# its own X server and game, then the summary and the test's status.
play_at_every_size() {
  local size
  for size in $(window_sizes); do
    "$1" "$size"
    game_stop
    window_stop
  done
  window_finish
}

window_finish() {
  echo "$((checks - failures)) passed, $failures failed"
  ((failures == 0))
}

# --- the screen --------------------------------------------------------------

shot_number=0
# screenshot NAME: the whole screen as it stands, saved as shots/NN-NAME.ppm; sets $shot.
screenshot() {
  shot_number=$((shot_number + 1))
  shot=$(printf '%s/%s/shots/%02d-%s.ppm' "$work" "$stage" "$shot_number" "$1")
  import -window root "$shot" 2>/dev/null
}

# wait_screenshot WHAT: a screenshot of a wait (expect, expect_still); only
# the wait's last one stays, unless WINDOW_KEEP is set.
wait_screenshot() {
  [[ -n $wait_previous && -z ${WINDOW_KEEP:-} ]] && rm -f "$wait_previous"
  screenshot "${1// /-}"
  wait_previous=$shot
}

# expect WHAT TIMEOUT CHECK ARGS...: screenshots until `CHECK <shot> ARGS...`
# holds; a check that does not hold within TIMEOUT seconds is a failure, and
# the screenshots of this screen are kept. Only the last screenshot of a
# wait stays.
expect() {
  local what=$1 timeout=$2
  shift 2
  checks=$((checks + 1))
  local deadline=$((SECONDS + timeout * timeout_scale))
  wait_previous=""
  while :; do
    wait_screenshot "$what"
    "$@" "$shot" && { [[ -n ${WINDOW_VERBOSE:-} ]] && echo "seen: $what at $EPOCHREALTIME"; return 0; }
    if ((SECONDS >= deadline)); then
      fail "$what: not seen within $((timeout * timeout_scale)) s"
      keep_screenshots
      return 1
    fi
  done
}

# expect_still WHAT SECONDS CHECK ARGS...: `CHECK <shot> ARGS...` holds in
# every screenshot taken for SECONDS; the first that fails it is a failure.
expect_still() {
  local what=$1 seconds=$2
  shift 2
  checks=$((checks + 1))
  local end
  end=$(awk -v now="$EPOCHREALTIME" -v seconds="$seconds" 'BEGIN { printf "%.6f", now + seconds }')
  wait_previous=""
  while :; do
    wait_screenshot "$what"
    if ! "$@" "$shot"; then
      fail "$what: no longer so after $(awk -v now="$EPOCHREALTIME" -v end="$end" -v seconds="$seconds" \
        'BEGIN { printf "%.2f", seconds - (end - now) }') s"
      keep_screenshots
      return 1
    fi
    awk -v now="$EPOCHREALTIME" -v end="$end" 'BEGIN { exit !(now >= end) }' && return 0
  done
}

# same_region REFERENCE X Y W H SHOT: the rectangle is the same in both pictures.
same_region() {
  local crop="${4}x${5}+${2}+${3}"
  [[ $(compare -metric AE "$1[$crop]" "$6[$crop]" null: 2>&1) == 0 ]]
}

# differs_region: the opposite of same_region.
differs_region() { ! same_region "$@"; }

# same_screen REFERENCE SHOT: the whole screen is the same.
same_screen() { same_region "$1" 0 0 "$screen_w" "$screen_h" "$2"; }

# text_shown REFERENCE X Y W H SHOT: every white pixel of the rectangle in
# the reference (a text's glyphs) is white in the shot too, whatever lies
# behind the text.
text_shown() {
  local reference=$1 shot=$6
  shift
  awk 'FNR == 1 { file++ }
    file == 1 { want[FNR] = $0; next }
    { for (p = 1; p < length(want[FNR]); p += 6)
        if (substr(want[FNR], p, 6) == "ffffff") { glyphs++; if (substr($0, p, 6) != "ffffff") missed++ } }
    END { exit !(glyphs > 0 && missed == 0) }' <(hex_rows "$reference" "$1" "$2" "$3" "$4") \
    <(hex_rows "$shot" "$1" "$2" "$3" "$4")
}

# hex_rows PICTURE [X Y W H]: the picture (or that rectangle of it) as one
# line of hex RRGGBB pixels per row.
hex_rows() {
  local picture=$1 crop=() width
  if (($# == 5)); then
    crop=(-crop "${4}x${5}+${2}+${3}" +repage)
    width=$4
  else
    width=$(identify -format '%w' "$picture")
  fi
  convert "$picture" "${crop[@]}" -depth 8 rgb:- | od -An -v -tx1 | tr -d ' \n' | fold -w $((width * 6))
  echo
}

# sprite_top PICTURE X Y_FROM Y_TO SHOT: prints the y between Y_FROM and
# Y_TO at which the picture is drawn keyed with its left edge at X (at least
# nine in ten of its pixels that are not of the key colour match), nothing
# when it is not there.
sprite_top() {
  local picture=$1 x=$2 y_from=$3 y_to=$4 shot=$5 size w h
  size=$(identify -format '%w %h' "$picture")
  w=${size% *}
  h=${size#* }
  awk -v from="$y_from" -v count=$((y_to - y_from + 1)) '
    FNR == 1 { file++ }
    file == 1 && NF { sprite[sh++] = $0; next }
    file == 2 && NF { screen[rows++] = $0 }
    END {
      for (dy = 0; dy < count && dy + sh <= rows; dy++) {
        seen = 0; hit = 0
        for (r = 0; r < sh; r++) {
          for (p = 1; p < length(sprite[r]); p += 6) {
            pixel = substr(sprite[r], p, 6)
            if (pixel == "ff00ff") continue
            seen++
            if (substr(screen[dy + r], p, 6) == pixel) hit++
          }
        }
        if (seen && hit * 10 >= seen * 9) { print from + dy; exit }
      }
    }' <(hex_rows "$picture") <(hex_rows "$shot" "$x" "$y_from" "$w" $((y_to - y_from + h)))
}

# sprite_at PICTURE X Y SHOT: the picture stands exactly at (X, Y).
sprite_at() { [[ $(sprite_top "$1" "$2" "$3" "$3" "$4") == "$3" ]]; }

# sprite_above PICTURE X Y RISE SHOT: the picture stands at least RISE pixels
# above Y (and at most 200 above).
sprite_above() {
  local top
  top=$(sprite_top "$1" "$2" $(($3 - 200)) $(($3 - $4)) "$5")
  [[ -n $top ]]
}

# background_band PICTURE SHOT: the screen's bottom row is a stretch of the
# (tiled) background picture's bottom row: the band is drawn.
background_band() {
  local picture=$1 shot=$2 h row screen_row
  h=$(identify -format '%h' "$picture")
  row=$(hex_rows "$picture" 0 $((h - 1)) "$(identify -format '%w' "$picture")" 1)
  screen_row=$(hex_rows "$shot" 0 $((screen_h - 1)) "$screen_w" 1)
  # Compared pixel-aligned: the stretch starts at a multiple of 6 hex digits.
  awk -v tiled="$row$row" -v want="$screen_row" 'BEGIN {
    for (start = 1; start <= length(tiled) - length(want) + 1; start += 6)
      if (substr(tiled, start, length(want)) == want) exit 0
    exit 1 }'
}

# --- input ---------------------------------------------------------------------

# click X Y: a left click as a hand gives it, held long enough for the menus'
# mouse poll (every 100 ms) to see it.
click() {
  xdotool mousemove "$1" "$2" mousedown 1 sleep 0.3 mouseup 1
}

# short_click X Y: a tap of 10 ms, shorter than the menus' poll.
short_click() {
  xdotool mousemove "$1" "$2" mousedown 1 sleep 0.01 mouseup 1
}

key() { xdotool key --clearmodifiers "$@"; }
key_down() { xdotool keydown "$1"; }
key_up() { xdotool keyup "$1"; }
type_text() { xdotool type --delay 30 "$1"; }

# start_run MODE_ROW_Y MAP_MENU MAP RUNNER: starts the game, clicks the mode
# row at MODE_ROW_Y and then the first map row, and waits for the run on MAP
# to be drawn (the references main.png, MAP_MENU.png and run.png in $refs).
start_run() {
  game_start || return
  expect "main menu" 20 menu_rows_shown "$refs/main.png" || return
  click "$(first_row_x)" "$1"
  expect "$2 menu" 10 map_menu_shown "$refs/$2.png" || return
  click "$(first_row_x)" "$(first_row_y)"
  expect "$3 run" 10 run_drawn "$3" "$4" "$refs/run.png"
}

# expect_rise KEY PICTURE: while KEY is held, the runner (PICTURE of the
# current map) rises at least 10 px above the base line.
expect_rise() {
  key_down "$1"
  expect "runner rising with $1" 10 sprite_above "$map/$2" 200 "$(base_y)" 10
  key_up "$1"
}

# back_to_main_menu_and_quit: from a map menu, "Zurück" to the main menu
# (the reference $refs/main.png), and Escape there ends the game with status 0.
back_to_main_menu_and_quit() {
  click "$(back_row_x)" "$(back_row_y)"
  expect "main menu after Zurück" 10 menu_rows_shown "$refs/main.png" || return
  key Escape
  checks=$((checks + 1))
  game_exit 10
  [[ $game_status == 0 ]] || fail "Escape on the main menu: status $game_status, stderr: $(cat "$work/$stage/stderr.txt")"
}

# --- the game's screens ----------------------------------------------------------

# to_run_script MODE_ROW_Y MAP_MENU: the headless driver's script from the
# start to a run's first frames, whose pictures start_run expects: main.png,
# a click on the mode row at MODE_ROW_Y, MAP_MENU.png, a click on the first
# map row, run.png at 1.8 s.
to_run_script() {
  local x
  x=$(first_row_x)
  printf '%s\n' "at 0.35 shot main.png" "at 0.4 mouse $x $1 1" "at 0.6 mouse $x $1 0" "at 1.0 shot $2.png" \
    "at 1.1 mouse $x $(first_row_y) 1" "at 1.3 mouse $x $(first_row_y) 0" "at 1.8 shot run.png"
}

# name_entry_script NAME: after to_run_script's lines, Escape at 4 s: the
# name entry, empty (empty-name.png) and with NAME typed (name.png).
name_entry_script() {
  printf '%s\n' "at 4.0 key 27" "at 4.1 shot empty-name.png" "at 4.2 text $1" "at 4.3 shot name.png"
}

# The pause with P right after to_run_script's lines: paused.png.
PAUSE_SCRIPT="at 1.9 hold 25
at 2.0 release 25
at 2.1 shot paused.png"

# make_references SCRIPT: the headless driver plays SCRIPT (its "shot" lines
# name files in $refs) on a copy of $folder at this screen's size.
make_references() {
  refs="$work/$stage/refs"
  mkdir -p "$refs"
  rm -rf "$work/$stage/ref-game"
  cp -r "$folder" "$work/$stage/ref-game"
  printf '%s\n' "$1" >"$work/$stage/ref-script.txt"
  (cd "$refs" && "$driver" --dir "$work/$stage/ref-game" --size "${screen_w}x${screen_h}" \
    --script "$work/$stage/ref-script.txt" 2>"$work/$stage/ref-stderr.txt")
  local status=$?
  ((status == 0 || status == 125)) || { echo "FAIL: the headless driver failed: $(cat "$work/$stage/ref-stderr.txt")"; exit 1; }
}

# Where the menus' rows lie (their texts start at cx - 200 and cx - 300; a
# row's band is 20 pixels high): points inside the bands to click.
first_row_x() { echo $((cx - 100)); }
first_row_y() { echo $((cy - 270)); }
second_row_y() { echo $((cy - 250)); }
back_row_x() { echo $((cx - 250)); }
back_row_y() { echo $((cy - 340)); }

# The menus' texts, without the blinking banner: the rows from "Modus:" /
# "Map:" on (up to 12 characters, 3 rows) and the back row "Zurück".
menu_rows_shown() { same_region "$1" $((cx - 200)) $((cy - 300)) 96 56 "$2"; }
map_menu_shown() { menu_rows_shown "$@" && same_region "$1" $((cx - 300)) $((cy - 350)) 48 16 "$2"; }

# run_drawn MAP RUNNER REFERENCE SHOT: a run's first seconds on map folder
# MAP (kept in $map for later checks): the status line (up to the points) and the highscore line as in the
# reference, the runner picture RUNNER on the ground at x 200, and the
# background band along the bottom.
run_drawn() {
  map="$folder/maps/$1"
  local runner=$2 reference=$3 shot=$4
  same_region "$reference" 10 10 144 16 "$shot" &&
    same_region "$reference" "$cx" 10 $((screen_w - cx)) 16 "$shot" &&
    sprite_at "$map/$runner" 200 "$(base_y)" "$shot" &&
    background_band "$map/bg.bmp" "$shot"
}

# The status line's points: "Level: 1  Punkte: " is 18 characters from x 10.
points_x=$((10 + 18 * 8))
# points_counted REFERENCE SHOT: the status line still starts as in the
# reference, whose points are 0, and the first digit of the points differs.
points_counted() {
  same_region "$1" 10 10 $((points_x - 10)) 16 "$2" && differs_region "$1" "$points_x" 10 8 16 "$2"
}

# The runs' base line for a map with ground_offset 0.
base_y() { echo $((screen_h - 150)); }
