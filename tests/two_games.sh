#!/usr/bin/env bash
# Two games on one map folder at once: two processes of the headless driver
# play the desert map from the same "map.def", both reading it before either
# saves. The order of their saves is fixed by files each waits for (the
# driver's "wait" line) and makes (its "shot" line), never by luck. Alpha
# ends its run after 8 s (score 7), Beta after 4 s (score 3). Whatever the
# order, the higher score stays with its holder, every other value stays as
# the file holds it, and a save that finds a better score leaves the file
# byte for byte. A map maker's hand edit during a run survives the save, and
# a save waits while the map file's lock is held.
# Usage: two_games.sh <tandrel binary> <source folder>
set -uo pipefail

driver="$(dirname "$(realpath "$1")")/tandrel_headless_driver"
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$source_dir/tests/lib/checks.sh"

game=$work/game
cp -r "$source_dir/data/." "$game/"
map_def=$game/maps/desert/map.def
start_record=$'1,0,"T",0,3,5\r'

# script NAME ESCAPE_AT [AT wait|shot FILE]...: the script of one game. It
# opens the desert map, says it has read it ($work/NAME-read.png), ends the
# run with Escape at ESCAPE_AT, types NAME and Enter 0.5 and 0.6 s later and
# says it has saved ($work/NAME-saved.png) 0.2 s after that. Each further
# triple holds it at that time until $work/FILE exists, or makes that file.
script() {
  local name=$1 escape=$2
  shift 2
  after() { awk -v t="$escape" -v d="$1" 'BEGIN { print t + d }'; }
  {
    echo "at 0.15 mouse 500 110 1"
    echo "at 0.4 mouse 500 110 0"
    echo "at 0.65 mouse 500 110 1"
    echo "at 0.9 mouse 500 110 0"
    echo "at 1.5 shot $work/$name-read.png"
    while (($#)); do
      echo "at $1 $2 $work/$3"
      shift 3
    done
    echo "at $escape key 27"
    echo "at $(after 0.5) text $name"
    echo "at $(after 0.6) key 13"
    echo "at $(after 0.8) shot $work/$name-saved.png"
    echo "end $(after 2)"
  } >"$work/$name.txt"
}

# play NAME...: runs the games whose scripts were written, all at once, and
# waits for them; each must end as its script runs out (status 125).
play() {
  local name pids=() statuses=()
  for name in "$@"; do
    "$driver" --dir "$game" --script "$work/$name.txt" 2>"$work/$name.err" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid"
    statuses+=($?)
  done
  [[ ${statuses[*]} == "${*/*/125}" ]] || { echo "statuses ${statuses[*]}: $(cat "$work"/*.err)"; return 1; }
}

fresh() {
  rm -f "$work"/*.png "$work/edited"
  printf '%s\n' "$start_record" >"$map_def"
}

record() { tr -d '\r' <"$map_def"; }

# Both read the file before either saves (each waits for the other's
# "read"); then the orders of their saves.
# name | Alpha's waits and marks | Beta's | the file afterwards
cases=(
  "Beta saves, then Alpha beats it|2 wait Beta-read.png 7.9 wait Beta-saved.png|2 wait Alpha-read.png|1,7,\"Alpha\",0,3,5"
  "Alpha saves before Beta's run ends: Beta lost|2 wait Beta-read.png|2 wait Alpha-read.png 3.9 wait Alpha-saved.png|1,7,\"Alpha\",0,3,5"
  "Alpha saves while Beta types its name|2 wait Beta-read.png 7.9 wait Beta-typing.png|2 wait Alpha-read.png 4.52 shot Beta-typing.png 4.55 wait Alpha-saved.png|1,7,\"Alpha\",0,3,5"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name alpha_waits beta_waits expected <<<"$row"
  fresh
  # shellcheck disable=SC2086
  script Alpha 8 $alpha_waits
  # shellcheck disable=SC2086
  script Beta 4 $beta_waits
  check "$name: both games play" play Alpha Beta
  check "$name: the file holds $(record), not $expected" test "$(record)" == "$expected"
done

# edit_after FILE RECORD: once $work/FILE is there, writes RECORD into the
# map file as another game or its maker would, and makes $work/edited.
edit_after() {
  while [[ ! -e $work/$1 ]]; do sleep 0.01; done
  printf '%s' "$2" >"$map_def"
  touch "$work/edited"
}

# A save that finds a better score leaves the file byte for byte: the
# better record, in another form than the game writes, comes while Beta
# types its name.
fresh
better=$'&H1, 9 ,Gamma , 0.0,3,5\n'
script Beta 4 4.52 shot Beta-typing.png 4.55 wait edited
edit_after Beta-typing.png "$better" &
check "a better score found at the save: the game plays" play Beta
wait
check "a better score found at the save: the file is left byte for byte" cmp -s "$map_def" <(printf '%s' "$better")

# A map maker's edit during a run (colour, offset, obstacle count) survives the save.
fresh
script Alpha 8 2 wait edited
edit_after Alpha-read.png $'255,0,"T",-4,3,6\r\n' &
check "a hand edit during the run: the game plays" play Alpha
wait
check "a hand edit during the run survives the save: $(record)" test "$(record)" == '255,7,"Alpha",-4,3,6'

# A save waits while another holds the map file's lock, and then reads the
# file as the holder left it: here a better score, which stays byte for byte.
fresh
script Beta 4
exec 8<"$map_def"
flock 8
"$driver" --dir "$game" --script "$work/Beta.txt" 2>"$work/Beta.err" 8<&- &
beta=$!
waited=false
for _ in $(seq 1 3000); do
  # /proc/locks: "1: -> FLOCK  ADVISORY  WRITE <pid> ..." for a process that waits.
  if awk -v pid="$beta" '$2 == "->" && $3 == "FLOCK" && $6 == pid { found = 1 } END { exit !found }' /proc/locks; then
    waited=true
    break
  fi
  kill -0 "$beta" 2>/dev/null || break
  sleep 0.01
done
check "the save waits for the lock" $waited
printf '%s' "$better" >"$map_def"
flock -u 8
exec 8<&-
wait "$beta"
check "after the lock: the better score stays byte for byte" cmp -s "$map_def" <(printf '%s' "$better")

end_checks
