#!/usr/bin/env bash
# A save killed at any moment: the headless driver plays a run to a new
# highscore and is killed with SIGKILL at 120 moments spread around the
# save. "map.def" always holds the whole old record or the whole new one,
# and after the next save no temporary file is left.
# Usage: save_kill.sh <tandrel binary> <source folder>
set -uo pipefail

binary=$(realpath "$1")
source_dir=$(realpath "$2")
driver="$(dirname "$binary")/tandrel_headless_driver"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kills=120

game="$work/game"
cp -r "$source_dir/data/." "$game/"
old_record=$'1,0,"T",0,3,5\r'
printf '%s\n' "$old_record" >"$game/maps/desert/map.def"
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

# One whole run, timing when map.def is replaced (a new inode) after the start.
save_at=$(perl -MTime::HiRes=time,sleep -e '
  my ($file, @run) = @ARGV;
  my $inode = (stat $file)[1];
  my $start = time;
  my $pid = fork // die;
  if ($pid == 0) { open STDERR, ">/dev/null"; exec @run or exit 99; }
  my $at;
  while (!defined $at) {
    my $now = (stat $file)[1];
    $at = time - $start if defined $now && $now != $inode;
    last if waitpid($pid, 1) > 0;
    sleep 0.0001;
  }
  waitpid $pid, 0;
  printf "%.4f\n", $at // -1;
' "$game/maps/desert/map.def" "$driver" --dir "$game" --script "$work/script.txt")
new_record=$(cat "$game/maps/desert/map.def")
if [[ $save_at == -1* || $new_record != *'"Bo"'* ]]; then
  echo "FAIL: the run saved no new highscore: $new_record"
  exit 1
fi

# Kills from 20 ms before the save was seen to 10 ms after it.
old_seen=0
new_seen=0
broken=0
for ((k = 0; k < kills; k++)); do
  printf '%s\n' "$old_record" >"$game/maps/desert/map.def"
  delay=$(perl -e "printf '%.5f', $save_at - 0.020 + $k * 0.030 / $kills")
  perl -MTime::HiRes=sleep -e '
    my ($delay, @run) = @ARGV;
    my $pid = fork // die;
    if ($pid == 0) { open STDERR, ">/dev/null"; exec @run or exit 99; }
    sleep $delay;
    kill "KILL", $pid;
    waitpid $pid, 0;
  ' "$delay" "$driver" --dir "$game" --script "$work/script.txt"
  record=$(cat "$game/maps/desert/map.def")
  if [[ $record == "$old_record" ]]; then
    old_seen=$((old_seen + 1))
  elif [[ $record == "$new_record" ]]; then
    new_seen=$((new_seen + 1))
  else
    broken=$((broken + 1))
    echo "broken record after kill $k: $(printf %q "$record")"
  fi
done
left_by_kills=$(find "$game/maps/desert" -name 'map.def?*' | wc -l)

# The next save, whole: afterwards only map.def is left of it.
printf '%s\n' "$old_record" >"$game/maps/desert/map.def"
"$driver" --dir "$game" --script "$work/script.txt" 2>/dev/null
left=$(find "$game/maps/desert" -name 'map.def?*')

echo "kills $kills at $save_at s +-: old record $old_seen, new record $new_seen, broken $broken;" \
  "temporary files after the kills $left_by_kills, after the next save ${left:-none}"
if ((broken > 0)) || [[ -n $left || $(cat "$game/maps/desert/map.def") != "$new_record" ]]; then
  echo "FAIL"
  exit 1
fi
echo "PASS: every killed save left a whole record"
