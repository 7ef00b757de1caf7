#!/usr/bin/env bash
# The map checker: the three shipped maps pass, and each broken map of the
# table below fails (or passes with a note) with its problem named in plain
# words. The broken pictures are made with ImageMagick or cut from real ones,
# the effects with sox from the game's own.
# Usage: mapcheck.sh <tandrel binary> <source folder>
set -uo pipefail

checker="$(dirname "$(realpath "$1")")/tandrel-mapcheck"
source_dir=$(realpath "$2")
[[ -x $checker ]] || { echo "FAIL: no map checker at $checker"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# set_height FILE ROWS: writes a BMP's height field (offset 22) as a 32-bit little-endian number.
set_height() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24 & 255)))" |
    dd of="$1" bs=1 seek=22 conv=notrunc status=none
}
long_name=$(printf 'N%.0s' $(seq 1 5000))

# name | map copied | change made inside the copy | status | lines expected (extended regexes, ";" between)
#   | the copy's folder name (else the map's) | the checker's options
cases=(
  "desert as shipped|desert|:|0|^ok: the map will load and play"
  "city as shipped|city|:|0|^ok: "
  "sky as shipped|sky|:|0|^checking .* as a free map;^ok: "
  "no map.def|desert|rm map.def|1|map.def: is missing"
  "a missing runner picture|desert|rm runnerjump.bmp|1|runnerjump.bmp: is missing"
  "a PNG named .bmp|desert|convert bg.bmp png:bg.bmp|1|bg.bmp: .*not a BMP file"
  "a run-length compressed obstacle|desert|convert hindernis_2.bmp -colors 16 -type Palette -compress RLE BMP3:hindernis_2.bmp|1|hindernis_2.bmp: .*run-length"
  "a picture stored top row first|sky|set_height char.bmp -34|1|char.bmp: .*no image of it, as it is stored top row first"
  "a picture of 0 rows|desert|set_height runner.bmp 0|1|runner.bmp: .*0 rows"
  "a picture cut off in its rows|desert|truncate -s 100000 bg.bmp|1|bg.bmp: .*cut off"
  "an unreadable picture|desert|mkdir -p dir.bmp && rm bg.bmp && mv dir.bmp bg.bmp|1|bg.bmp: cannot be opened"
  "4 obstacles in a classic map|city|printf '1712968,30,\"Taxi\",0,3,4\r\n' >map.def|1|obstacle_count is 4: a classic map needs at least 5"
  "a free map with six values|sky|printf '3110086,45,\"Pilot\",0,4,10\r\n' >map.def|1|obstacle_count is 0: .*seven values"
  "no obstacle pictures|desert|printf '2976949,10,\"F\",0,0,5\r\n' >map.def|1|obstacle_image_count is 0"
  "fewer obstacle pictures than counted|desert|printf '2976949,10,\"F\",0,5,5\r\n' >map.def|1|hindernis_4.bmp: is missing, and so are all up to hindernis_5.bmp"
  "a name with a double quote|desert|printf '2976949,10,Fen\"nek,0,3,5\r\n' >map.def|1|would not survive a save"
  "a name too long to read|desert|printf '2976949,10,%s,0,3,5\r\n' \"\$long_name\" >map.def|1|4096 characters or more"
  "every problem at once|desert|rm bg.bmp runner.bmp && printf '2976949,10,\"F\",0,3,4\r\n' >map.def|1|bg.bmp: is missing;runner.bmp: is missing;obstacle_count is 4;^3 problems"
  "a narrow background and a low base line|desert|convert bg.bmp -crop 1000x250+0+0 BMP3:bg.bmp && printf '2976949,10,\"F\",120,3,5\r\n' >map.def|0|bg.bmp: .*1000 px wide;runner.bmp: .*below the screen's bottom edge;^ok: "
  "a map outside the menus|sky|:|0|note: .*the menus lead only to the folders \"sky\"|own"
  "a free row too long for a frame|sky|printf '3110086,10,\"Pilot\",0,4,340,400000\r\n' >map.def|0|warning: .*obstacle_count is 400000: .*20 ms;^warning: the map will load, but 1 warning"
  "the same with --strict|sky|printf '3110086,10,\"Pilot\",0,4,340,400000\r\n' >map.def|1|^failed \\(--strict\\): ||--strict"
  "a free row just short of it|sky|printf '3110086,10,\"Pilot\",0,4,340,399999\r\n' >map.def|0|^ok: ||--strict"
  "a classic row that long works on five|desert|printf '2976949,10,\"F\",0,3,400000\r\n' >map.def|0|^ok: ||--strict"
  "a map's own effects, one in stereo at 44100 Hz|desert|cp \"\$source_dir/data/sounds/jump.wav\" . && sox \"\$source_dir/data/sounds/hit.wav\" -r 44100 -c 2 hit.wav|0|^ok: the map will load and play \\(0 notes\\)"
  "an effect that is no WAV file|desert|printf 'RIFX' >hit.wav|1|hit.wav: the game does not play it .*not a WAV file"
  "a 24-bit effect|city|sox \"\$source_dir/data/sounds/level.wav\" -b 24 level.wav|1|level.wav: the game does not play it .*not plain PCM"
  "an effect cut off|sky|head -c 3000 \"\$source_dir/data/sounds/lost.wav\" >lost.wav|1|lost.wav: .*cut off;^1 problem:"
  "a click and a misnamed effect|desert|cp \"\$source_dir/data/sounds/click.wav\" . && cp click.wav Jump.wav|0|click.wav: is not used: the menus' click;Jump.wav: is not used: a map's effects are jump.wav;^ok: "
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name map change status patterns folder_name options <<<"$row"
  folder="$work/${folder_name:-$map}"
  rm -rf "$folder"
  cp -r "$source_dir/data/maps/$map" "$folder"
  (cd "$folder" && eval "$change") || { echo "FAIL: $name: could not make the map"; failures=$((failures + 1)); continue; }
  # shellcheck disable=SC2086
  output=$("$checker" $options "$folder" 2>&1)
  got=$?
  problems=()
  [[ $got == "$status" ]] || problems+=("status $got, not $status")
  IFS=';' read -ra expected <<<"$patterns"
  for pattern in "${expected[@]}"; do
    grep -Eq -- "$pattern" <<<"$output" || problems+=("no line matching '$pattern'")
  done
  if ((${#problems[@]})); then
    echo "FAIL: $name: ${problems[*]}"
    sed 's/^/    /' <<<"$output" | cut -c1-200
    failures=$((failures + 1))
  fi
  rm -rf "$folder"
done

# --upgrade: the installed map's new settings with the player's highscore
# and holder, written as the game writes; nothing written when it cannot be.
# name | map | installed map.def | player's map.def ("-": none) | status | player's map.def afterwards
upgrades=(
  "classic settings|desert|2976949,10,\"Fennek\",4,3,6|&H10,99, Ada ,0,3,5|0|2976949,99,\"Ada \",4,3,6"
  "free settings|sky|3110086,10,\"Pilot\",0,4,300,6|3110086,12,\"Bo\",0,4,340,5|0|3110086,12,\"Bo\",0,4,300,6"
  "no map.def of the player's|desert|2976949,10,\"Fennek\",4,3,6|-|1|-"
)
for row in "${upgrades[@]}"; do
  IFS='|' read -r name map installed players status expected <<<"$row"
  rm -rf "$work/new" "$work/mine"
  cp -r "$source_dir/data/maps/$map" "$work/new"
  cp -r "$source_dir/data/maps/$map" "$work/mine"
  printf '%s\r\n' "$installed" >"$work/new/map.def"
  rm "$work/mine/map.def"
  [[ $players == - ]] || printf '%s\n' "$players" >"$work/mine/map.def"
  "$checker" --upgrade "$work/new" "$work/mine" 2>"$work/err"
  got=$?
  after=-
  [[ -e $work/mine/map.def ]] && after=$(tr -d '\r' <"$work/mine/map.def")
  problems=()
  [[ $got == "$status" ]] || problems+=("status $got, not $status")
  [[ $after == "$expected" ]] || problems+=("map.def $after, not $expected")
  [[ $status == 0 && ! -s $work/err ]] || [[ $status != 0 && $(wc -l <"$work/err") == 1 ]] ||
    problems+=("standard error: $(cat "$work/err")")
  [[ $(find "$work/mine" -name 'map.def?*' | wc -l) == 0 ]] || problems+=("a temporary file is left")
  if ((${#problems[@]})); then
    echo "FAIL: upgrade, $name: ${problems[*]}"
    failures=$((failures + 1))
  fi
done

total=$((${#cases[@]} + ${#upgrades[@]}))
echo "$((total - failures)) passed, $failures failed"
((failures == 0))
