#!/usr/bin/env bash
# The shipped maps challenge: on each of them, at 1920x1080 and 1366x768, a
# player who does nothing loses the last life within 20 s of the run's start
# and does not beat the shipped highscore (tools/play_maps.sh's idle player
# on the headless driver, the first run after a program start).
# Usage: shipped_maps.sh <tandrel binary> <source folder>
set -uo pipefail
build=$(dirname "$(realpath "$1")")
source_dir=$(realpath "$2")
bound=20
sizes="1920x1080 1366x768"

runs=$(PLAYERS=idle STARTS=1 SIZES="$sizes" "$source_dir/tools/play_maps.sh" "$build") || {
  echo "FAIL: tools/play_maps.sh failed"
  exit 1
}
checked=0 failures=0
while read -r map size _ _ _ _ report; do
  [[ -n $map ]] || break
  checked=$((checked + 1))
  highscore=$(cut -d, -f2 "$source_dir/data/maps/$map/map.def")
  if [[ $report =~ ^lost\ after\ ([0-9.]+)\ s\ with\ ([0-9]+)\ points$ ]] &&
    awk -v t="${BASH_REMATCH[1]}" -v b="$bound" 'BEGIN { exit !(t <= b) }' &&
    ((BASH_REMATCH[2] <= highscore)); then
    echo "ok: $map $size: idle $report (highscore $highscore)"
  else
    echo "FAIL: $map $size: idle $report; wanted lost within $bound s with at most $highscore points"
    failures=$((failures + 1))
  fi
done <<<"$runs"
wanted=$((3 * $(wc -w <<<"$sizes")))
((checked == wanted)) || { echo "FAIL: $checked runs reported, wanted $wanted"; exit 1; }
((failures == 0))
