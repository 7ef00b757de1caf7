#!/usr/bin/env bash
# A save killed at any moment: the headless driver plays a run to a new
# highscore and is killed with SIGKILL at 120 moments spread around the
# save, once in a folder that takes new files (the save goes through a
# temporary file) and once, as an ordinary user, in one that takes none (the
# save rewrites "map.def" in place, over a longer old record). "map.def"
# always reads as the whole old record or the whole new one: the old bytes,
# or the new record (in place, with the old one's tail behind it until the
# file is cut, which the reader passes over). After the next save no
# temporary file is left.
# Usage: save_kill.sh <tandrel binary> <source folder>
set -uo pipefail

binary=$(realpath "$1")
source_dir=$(realpath "$2")
driver="$(dirname "$binary")/tandrel_headless_driver"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
kills=120
as_player=()
[[ $(id -u) -ne 0 ]] || as_player=(setpriv --reuid=65534 --regid=65534 --clear-groups)

game="$work/game"
cp -r "$source_dir/data/." "$game/"
map_def=$game/maps/desert/map.def
old_record=$'1,0,"Tttttttttttttttttttttttt",0,3,5\r'
# "Klassisch", "Wüste", Escape, the name "Bo" and Enter; then the map menu until the script runs out.
cat >"$work/script.txt" <<'SCRIPT'
at 0.15 mouse 500 110 1
at 0.4 mouse 500 110 0
at 0.65 mouse 500 110 1
at 0.9 mouse 500 110 0
at 4 key 27
at 4.5 text Bo
at 4.6 key 13
end 8
SCRIPT
chmod 644 "$work/script.txt"

# reset: the old record in map.def, written over (the same file, its owner kept).
reset() { printf '%s\n' "$old_record" >"$map_def"; }

# kill_runs HOW [RUNNER...]: the save timed in one whole run, then the kills;
# prints the tally and fails on a broken record or a temporary file left.
kill_runs() {
  local how=$1
  shift
  reset
  # One whole run, timing when map.def first holds other bytes after the start.
  local save_at
  save_at=$("$@" perl -MTime::HiRes=time,sleep -e '
    my ($file, @run) = @ARGV;
    sub bytes { open my $in, "<", $file or return ""; local $/; my $all = <$in>; return $all // ""; }
    my $old = bytes();
    my $start = time;
    my $pid = fork // die;
    if ($pid == 0) { open STDERR, ">/dev/null"; exec @run or exit 99; }
    my $at;
    while (!defined $at) {
      $at = time - $start if bytes() ne $old;
      last if waitpid($pid, 1) > 0;
      sleep 0.0001;
    }
    waitpid $pid, 0;
    printf "%.4f\n", $at // -1;
  ' "$map_def" "$driver" --dir "$game" --script "$work/script.txt")
  local new_record
  new_record=$(cat "$map_def")
  if [[ $save_at == -1* || $new_record != *'"Bo"'* ]]; then
    echo "FAIL: $how: the run saved no new highscore: $new_record"
    return 1
  fi

  # Kills from 20 ms before the save was seen to 10 ms after it.
  local old_seen=0 new_seen=0 tail_seen=0 broken=0 k delay record
  for ((k = 0; k < kills; k++)); do
    reset
    delay=$(perl -e "printf '%.5f', $save_at - 0.020 + $k * 0.030 / $kills")
    "$@" perl -MTime::HiRes=sleep -e '
      my ($delay, @run) = @ARGV;
      my $pid = fork // die;
      if ($pid == 0) { open STDERR, ">/dev/null"; exec @run or exit 99; }
      sleep $delay;
      kill "KILL", $pid;
      waitpid $pid, 0;
    ' "$delay" "$driver" --dir "$game" --script "$work/script.txt"
    record=$(cat "$map_def")
    if [[ $record == "$old_record" ]]; then
      old_seen=$((old_seen + 1))
    elif [[ $record == "$new_record" ]]; then
      new_seen=$((new_seen + 1))
    elif [[ $record == "$new_record"$'\n'* ]]; then
      tail_seen=$((tail_seen + 1))
    else
      broken=$((broken + 1))
      echo "$how: broken record after kill $k: $(printf %q "$record")"
    fi
  done
  local left_by_kills
  left_by_kills=$(find "$game/maps/desert" -name 'map.def?*' | wc -l)

  # The next save, whole: afterwards only map.def is left of it.
  reset
  "$@" "$driver" --dir "$game" --script "$work/script.txt" 2>/dev/null
  local left
  left=$(find "$game/maps/desert" -name 'map.def?*')

  echo "$how: kills $kills at $save_at s +-: old record $old_seen, new record $new_seen" \
    "(and $tail_seen with the old one's tail behind it), broken $broken;" \
    "temporary files after the kills $left_by_kills, after the next save ${left:-none}"
  ((broken == 0)) && [[ -z $left && $(cat "$map_def") == "$new_record" ]]
}

failed=0
kill_runs "through a temporary file" || failed=1
# A folder that takes no new file: the player may write map.def, not the folder.
chown 65534:65534 "$map_def" 2>/dev/null
chmod 644 "$map_def"
chmod 555 "$game/maps/desert"
kill_runs "in place" "${as_player[@]}" || failed=1
if ((failed)); then
  echo "FAIL"
  exit 1
fi
echo "PASS: every killed save left a whole record"
