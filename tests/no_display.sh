#!/usr/bin/env bash
# Without a display the game cannot have its screen: it ends at once with
# the report for error 1 and status 1, and writes nothing else to standard
# error (SDL must not fall back to a driver that shows nothing).
# Usage: no_display.sh <tandrel binary> <source folder>
set -uo pipefail

binary=$(realpath "$1")
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/data/." "$work/"

cd "$work"
failures=0
# With no driver named SDL looks for a display itself; with X11 named it finds none.
for driver in "" x11; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work/no-runtime" \
    ${driver:+SDL_VIDEODRIVER=$driver} timeout 20 "$binary" 2>stderr.txt
  status=$?
  report=$(cat stderr.txt; echo .)  # the dot keeps the trailing line feeds
  pattern=$'^\nAborting due to runtime error 1 \\(illegal function call\\) at line [0-9]+ of main::\\(\\)\n\n\\.$'
  if [[ $status -ne 1 || ! $report =~ $pattern ]]; then
    echo "FAIL (driver '${driver}'): status $status (want 1), standard error:"
    cat -A stderr.txt
    failures=$((failures + 1))
  fi
done
((failures == 0)) || exit 1
echo "PASS: no display gives error 1 and only the report"
