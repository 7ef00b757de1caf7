#!/usr/bin/env bash
# Plays the shipped maps with the headless driver's scripted players: on each
# map, screen size and program start, an idle player and one that plays with
# care (a jumper on the classic maps, a dodger on "Sky"). Prints one line per
# run and then, per map and size, the idle player's longest run and highest
# score and the careful player's lowest and highest score.
#
# Usage: tools/play_maps.sh [build folder]
#   SIZES="1920x1080 1366x768"  screen sizes
#   STARTS=4                    program starts per map and size; start k clicks
#                               the menus 37 ms later than start k-1, so the clock
#                               that reseeds the random source differs
#   RUNS=1                      idle runs one after another in each start: the
#                               first run's first row is the same at every start,
#                               the later ones come from the reseeded source
#   SECONDS_PLAYED=120          how long the careful player plays (one run)
#   MAPS="desert city sky"      maps; DATA=<folder> plays another copy of data/
#   PLAYERS="idle careful"      which of the two players play
#   JOBS=2                      runs at a time
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
driver="$(realpath "${1:-$root/build}")/tandrel_headless_driver"
[[ -x $driver ]] || { echo "no headless driver at $driver (build the target tandrel_headless_driver)" >&2; exit 1; }
data="$(realpath "${DATA:-$root/data}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One program start: map size player start -> "map size player start run r: <the player's report>"
play() {
  local map=$1 size=$2 player=$3 start=$4
  local w=${size%x*} h=${size#*x}
  local x=$((w / 2 - 100)) first=$((h / 2 - 270)) second=$((h / 2 - 250))
  local mode_y=$first map_y=$first
  [[ $map == city ]] && map_y=$second
  [[ $map == sky ]] && mode_y=$second
  local runs=1 end=$((SECONDS_PLAYED + 1))
  # An idle run is lost within a minute; Enter answers "you lost." and a
  # click on the map starts the next run (both do nothing during a run).
  [[ $player == idle ]] && runs=$RUNS end=$((60 * RUNS))
  local dir="$work/$map-$size-$player-$start"
  mkdir -p "$dir" && cp -r "$data" "$dir/game"
  awk -v t="$(awk -v k="$start" 'BEGIN { print 0.15 + 0.037 * k }')" -v x="$x" -v m="$mode_y" -v p="$map_y" \
    -v runs="$runs" -v end="$end" 'BEGIN {
    printf "at %.3f mouse %d %d 1\nat %.3f mouse %d %d 0\n", t, x, m, t + 0.25, x, m
    printf "at %.3f mouse %d %d 1\nat %.3f mouse %d %d 0\n", t + 0.5, x, p, t + 0.75, x, p
    if (runs > 1) for (s = t + 2; s < end - 1; s += 2)
      printf "at %.3f key 13\nat %.3f mouse %d %d 1\nat %.3f mouse %d %d 0\n", s, s + 0.3, x, p, s + 0.55, x, p
    printf "end %d\n", end
  }' >"$dir/script.txt"
  "$driver" --dir "$dir/game" --size "$size" --script "$dir/script.txt" --player "$player" 2>/dev/null |
    head -n "$runs" | awk -v tag="$map $size $player $start" '{ print tag " run " NR ": " $0 }' || true
  rm -rf "$dir"
}
export -f play
export driver data work
export SECONDS_PLAYED=${SECONDS_PLAYED:-120} RUNS=${RUNS:-1}

for map in ${MAPS:-desert city sky}; do
  careful=jump
  [[ $map == sky ]] && careful=dodge
  for size in ${SIZES:-1920x1080 1366x768}; do
    for player in ${PLAYERS:-idle careful}; do
      [[ $player == careful ]] && player=$careful
      for ((k = 0; k < ${STARTS:-4}; ++k)); do echo "$map $size $player $k"; done
    done
  done
done | xargs -P "${JOBS:-2}" -L 1 bash -c 'play "$@"' _ | sort -k1,1 -k2,2 -k3,3 -k4,4n -k6,6n | tee "$work/runs.txt"

echo
awk '
  { key = $1 " " $2 " " $3; n[key]++ }
  match($0, /lost after [0-9.]+ s with [0-9]+ points/) {
    split(substr($0, RSTART, RLENGTH), f, " "); lost[key]++; s = f[3] + 0; p = f[6] + 0
    if (s > longest[key]) longest[key] = s
  }
  match($0, /[0-9]+ points and [0-9]+ lives/) { split(substr($0, RSTART, RLENGTH), f, " "); p = f[1] + 0 }
  { if (!(key in hi) || p > hi[key]) hi[key] = p
    if (!(key in lo) || p < lo[key]) lo[key] = p }
  END {
    for (key in n) {
      split(key, f, " ")
      if (f[3] == "idle") printf "%s: lost %d of %d runs, within %s s at most, %d points at most\n", key, lost[key], n[key], key in longest ? longest[key] : "-", hi[key]
      else printf "%s: %d to %d points, %d of %d runs lost\n", key, lo[key], hi[key], lost[key] + 0, n[key]
    }
  }' "$work/runs.txt" | sort
