#!/usr/bin/env bash
# Every failure the game names for start-up, map files and pictures, end to
# end on the headless driver: the exact report (its line must hold the
# failing operation), the status, and no file of the folder changed. A
# symbolic "map.def" is followed: its target changes, the link stays.
# Usage: bad_input.sh <tandrel binary> <source folder>
set -uo pipefail

binary=$(realpath "$1")
source_dir=$(realpath "$2")
driver="$(dirname "$binary")/tandrel_headless_driver"
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cp "$driver" "$work/driver"  # reachable by the ordinary user too
failures=0

# Clicks at 1366x768: "Klassisch" or "Free (Beta)", then the map's row.
classic_run=$'at 0.15 mouse 500 110 1\nat 0.4 mouse 500 110 0\nat 0.65 mouse 500 110 1\nat 0.9 mouse 500 110 0\n'
free_run=$'at 0.15 mouse 500 130 1\nat 0.4 mouse 500 130 0\nat 0.65 mouse 500 110 1\nat 0.9 mouse 500 110 0\n'
# A classic run ended with Escape and a new highscore "Bo", back to the main menu, Escape.
classic_save="$classic_run"$'at 4 key 27\nat 4.5 text Bo\nat 4.6 key 13\nat 6 mouse 400 40 1\nat 6.25 mouse 400 40 0\nat 7 key 27\n'

listing() { (cd "$1" && find . -printf '%p %y %m %U:%G %l\n' | sort && find . -type f -exec md5sum {} + | sort); }

# bmp_field FILE OFFSET VALUE: writes a little-endian 32-bit value into a BMP.
bmp_field() { perl -e 'open(F,"+<",$ARGV[0]) or die; seek(F,$ARGV[1],0); print F pack("l<",$ARGV[2]);' "$@"; }

error_texts=([1]="illegal function call" [2]="file not found" [3]="file I/O error" [6]="out of bounds array access")

# check NAME STATUS MODULE PROCEDURE OPERATION SCRIPT SETUP
#   SETUP runs in the game's folder; OPERATION, an extended regular expression,
#   is what the reported line must hold.
check() {
  local name=$1 status=$2 module=$3 procedure=$4 operation=$5 script=$6 setup=$7
  local text=${error_texts[$status]:-}
  local folder="$work/$name"
  mkdir -p "$folder/game"
  cp -r "$source_dir/data/." "$folder/game/"
  (cd "$folder/game" && eval "$setup") || { echo "FAIL $name: set-up"; failures=$((failures + 1)); return; }
  printf '%s\nend 60\n' "$script" >"$folder/script.txt"
  local run=("$work/driver" --dir "$folder/game" --script "$folder/script.txt")
  if [[ $name == read-only* && $(id -u) -eq 0 ]]; then
    chown -R 65534:65534 "$folder"
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}")
  fi
  local before
  before=$(listing "$folder/game")
  timeout 60 "${run[@]}" 2>"$folder/stderr.txt"
  local got=$?
  local report
  report=$(cat "$folder/stderr.txt"; echo .)
  local problems=()
  [[ $got -eq $status ]] || problems+=("status $got, want $status")
  if [[ $status -eq 0 ]]; then
    [[ $report == "." ]] || problems+=("a report where none was due")
  else
    local pattern="^"$'\n'"Aborting due to runtime error $status \\($text\\) at line ([0-9]+) of $module::$procedure\\(\\)"$'\n\n'"\\.\$"
    if [[ $report =~ $pattern ]]; then
      local line=${BASH_REMATCH[1]}
      local folder_of_module="$source_dir/$module"
      grep -Eq -- "$operation" <(for f in "$folder_of_module"/*.cpp; do sed -n "${line}p" "$f"; done) ||
        problems+=("line $line of $module holds no $operation")
    else
      problems+=("report $(printf %q "${report%.}")")
    fi
  fi
  if [[ $name == symlink* ]]; then
    [[ -L "$folder/game/maps/desert/map.def" ]] || problems+=("the link was replaced")
    grep -q '"Bo"' "$folder/game/shared.def" || problems+=("the link's target holds no new record")
  elif [[ $(listing "$folder/game") != "$before" ]]; then
    problems+=("files changed: $(diff <(echo "$before") <(listing "$folder/game") | tr '\n' ' ')")
  fi
  if ((${#problems[@]})); then
    echo "FAIL $name: ${problems[*]}"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# classic NAME STATUS OPERATION SETUP, free NAME STATUS OPERATION SETUP: a failing run's set-up.
classic() { check "$1" "$2" inc/classic PLAY_CLASSIC "$3" "$classic_run" "$4"; }
free() { check "$1" "$2" inc/free PLAY_FREE "$3" "$free_run" "$4"; }

D=maps/desert
S=maps/sky
check "missing header1" 2 main "" load_picture "" "rm header1.bmp"
check "missing header2" 2 main "" load_picture "" "rm header2.bmp"
classic "missing map.def" 2 read_map_record "rm $D/map.def"
loads="load_picture|load_background|load_obstacle_images"  # the run's shared set-up steps load some
for picture in runner runnerjump bg hindernis_1 hindernis_2 hindernis_3; do
  classic "missing $picture.bmp" 2 "$loads" "rm $D/$picture.bmp"
done
for picture in char bg hindernis_1 hindernis_4; do
  free "missing sky $picture.bmp" 2 "$loads" "rm $S/$picture.bmp"
done
classic "not a BMP" 3 load_picture "echo text >$D/runner.bmp"
classic "cut-off rows" 3 "$loads" "truncate -s -100 $D/bg.bmp"
classic "0 rows" 3 load_picture "bmp_field $D/runner.bmp 22 0"
classic "top-down" 1 draw_picture \
  "convert $D/runner.bmp -flip BMP3:runner.bmp && bmp_field runner.bmp 22 -\$(perl -e 'open(F,\"<\",\"runner.bmp\"); seek(F,22,0); read(F,\$b,4); print unpack(\"l<\",\$b)') && mv runner.bmp $D/runner.bmp"
classic "run-length compressed" 3 load_picture \
  "convert $D/runner.bmp -colors 16 -type Palette -compress RLE BMP3:$D/runner.bmp"
classic "short palette" 3 load_picture \
  "convert $D/runner.bmp -type Palette BMP3:runner8.bmp && truncate -s 200 runner8.bmp && mv runner8.bmp $D/runner.bmp"
free "free map with six values" 1 obstacle_count "printf '3110086,45,\"Pilot\",0,4,10\r\n' >$S/map.def"
classic "obstacle_count 0" 1 obstacle_count "printf '1,10,\"T\",0,3,0\r\n' >$D/map.def"
classic "obstacle_count 1" 6 refuse_row_of_one "printf '1,10,\"T\",0,3,1\r\n' >$D/map.def"
classic "obstacle_count 4" 6 obstacle "printf '1,10,\"T\",0,3,4\r\n' >$D/map.def"
check "obstacle_count 5" 0 "" "" "" "$classic_run"$'at 3 key 27\nat 3.5 key 13\nat 5 mouse 400 40 1\nat 5.25 mouse 400 40 0\nat 6 key 27\n' \
  "printf '1,999999,\"T\",0,3,5\r\n' >$D/map.def"
classic "obstacle_image_count 0" 1 obstacle_image_count "printf '1,10,\"T\",0,0,5\r\n' >$D/map.def"
classic "FIFO map.def" 2 read_map_record "rm $D/map.def && mkfifo $D/map.def"
classic "FIFO picture" 2 load_picture "rm $D/runner.bmp && mkfifo $D/runner.bmp"
classic "directory map.def" 2 read_map_record "rm $D/map.def && mkdir $D/map.def"
check "read-only map.def" 2 inc/general GAME_END write_map_record "$classic_save" \
  "printf '1,0,\"T\",0,3,5\r\n' >$D/map.def && chmod 444 $D/map.def"
check "symlink map.def" 0 "" "" "" "$classic_save" \
  "printf '1,0,\"T\",0,3,5\r\n' >shared.def && rm $D/map.def && ln -s ../../shared.def $D/map.def"

((failures == 0)) && echo "PASS: every bad input gives its report" || { echo "FAIL: $failures cases"; exit 1; }
