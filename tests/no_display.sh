#!/usr/bin/env bash
# Without a display the game cannot have its screen: it ends at once with
# the report for error 1 and status 1, and writes nothing else to standard
# error (SDL must not fall back to a driver that shows nothing, nor try a
# Wayland display that nothing names, whose library complains when
# XDG_RUNTIME_DIR is not set: a root shell, cron, ssh without a session).
# Usage: no_display.sh <tandrel binary> <source folder>
set -uo pipefail

binary=$(realpath "$1")
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/data/." "$work/"

cd "$work"
failures=0
# With no driver named SDL looks for a display itself; with X11 named it
# finds none. XDG_RUNTIME_DIR unset, or naming a folder that is not there.
for driver in "" x11; do
  for runtime in unset "$work/no-runtime"; do
    runtime_env=(XDG_RUNTIME_DIR="$runtime")
    [[ $runtime == unset ]] && runtime_env=(-u XDG_RUNTIME_DIR)
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "${runtime_env[@]}" \
      ${driver:+SDL_VIDEODRIVER=$driver} timeout 20 "$binary" 2>stderr.txt
    status=$?
    report=$(cat stderr.txt; echo .)  # the dot keeps the trailing line feeds
    pattern=$'^\nAborting due to runtime error 1 \\(illegal function call\\) at line [0-9]+ of main::\\(\\)\n\n\\.$'
    if [[ $status -ne 1 || ! $report =~ $pattern ]]; then
      echo "FAIL (driver '${driver}', XDG_RUNTIME_DIR ${runtime}): status $status (want 1), standard error:"
      cat -A stderr.txt
      failures=$((failures + 1))
    fi
  done
done
((failures == 0)) || exit 1
echo "PASS: no display gives error 1 and only the report"
