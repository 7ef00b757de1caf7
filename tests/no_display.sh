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
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work/no-runtime" \
  timeout 20 "$binary" 2>stderr.txt
status=$?
report=$(cat stderr.txt; echo .)  # the dot keeps the trailing line feeds
pattern=$'^\nAborting due to runtime error 1 \\(illegal function call\\) at line [0-9]+ of main::\\(\\)\n\n\\.$'
if [[ $status -ne 1 || ! $report =~ $pattern ]]; then
  echo "FAIL: status $status (want 1), standard error:"
  cat -A stderr.txt
  exit 1
fi
echo "PASS: no display gives error 1 and only the report"
