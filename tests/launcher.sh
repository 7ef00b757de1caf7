#!/usr/bin/env bash
# The launcher (bin/tandrel): it fills the player's folder from the installed
# data, brings in what a newer version adds or changes without overwriting a
# player's map.def or removing the player's own maps, and starts the game in
# that folder; a failure is one line and status 73, never a half-copied map.
# A stand-in game prints its working folder and argument count.
# Usage: launcher.sh <tandrel binary> <source folder>
set -uo pipefail

launcher=$(dirname "$(realpath "$1")")/launcher/tandrel
source_dir=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp -R "$source_dir/data" "$work/data"
printf '#!/bin/sh\necho "$(pwd) $#"\nexit 4\n' >"$work/game"
chmod 755 "$work/game"

source "$source_dir/tests/lib/checks.sh"

# launch HOME [VAR=VALUE...]: runs the launcher on $work/data with the stand-in
# game and only the given environment; stdout to $work/out, stderr to $work/err.
launch() {
  local home=$1
  shift
  env -i PATH=/usr/bin:/bin ${home:+HOME="$home"} TANDREL_DATA_DIR="$work/data" TANDREL_GAME="$work/game" "$@" \
    sh "$launcher" >"$work/out" 2>"$work/err"
}
one_line_error() { [[ $(wc -l <"$work/err") == 1 && $(cat "$work/err") == "tandrel: "* ]]; }
no_leftovers() { [[ -z $(find "$1" -name '.tandrel-new-*') ]]; }

# The first start fills ~/.local/share/tandrel with exactly the data and starts the game there without arguments.
play=$work/home/.local/share/tandrel
mkdir "$work/home"
launch "$work/home"
check "the game's status comes back (got $?)" test $? -eq 4
check "the game starts in the player's folder without arguments: $(cat "$work/out")" \
  test "$(cat "$work/out")" == "$play 0"
check "the player's folder holds the data" diff -r -x .tandrel-installed "$work/data" "$play"

# XDG_DATA_HOME, when a full path, is where the folder goes; a relative one is ignored.
launch "$work/home" XDG_DATA_HOME="$work/xdg"
check "XDG_DATA_HOME is used" diff -r -x .tandrel-installed "$work/data" "$work/xdg/tandrel"
launch "$work/home" XDG_DATA_HOME=relative
check "a relative XDG_DATA_HOME is ignored" test "$(cat "$work/out")" == "$play 0"

# A picture the player changed in a shipped map stays while the installed one is unchanged.
cp "$work/data/maps/city/hindernis_2.bmp" "$play/maps/city/hindernis_1.bmp"
launch "$work/home"
check "the player's picture stays" cmp -s "$work/data/maps/city/hindernis_2.bmp" "$play/maps/city/hindernis_1.bmp"

# A newer version: a changed picture, a new picture, a new map and a changed shipped map.def.
# The player has set a highscore, reset another map's by deleting its map.def, and made a map.
printf '%s\r\n' '3000,999,"Player",0,3,5' >"$play/maps/desert/map.def"
rm "$play/maps/city/map.def"
cp -R "$play/maps/sky" "$play/maps/mine"
cp "$work/data/maps/desert/hindernis_2.bmp" "$work/data/maps/desert/hindernis_1.bmp"
cp "$work/data/maps/desert/runner.bmp" "$work/data/maps/desert/extra.bmp"
cp -R "$work/data/maps/city" "$work/data/maps/harbour"
printf '%s\r\n' '3000,10,"Fennek",0,3,6' >"$work/data/maps/desert/map.def"
launch "$work/home"
check "the player's highscore stays" test "$(cat "$play/maps/desert/map.def")" == $'3000,999,"Player",0,3,5\r'
check "a deleted map.def comes back" cmp -s "$work/data/maps/city/map.def" "$play/maps/city/map.def"
check "a changed picture comes in" cmp -s "$work/data/maps/desert/hindernis_1.bmp" "$play/maps/desert/hindernis_1.bmp"
check "a new picture comes in" cmp -s "$work/data/maps/desert/extra.bmp" "$play/maps/desert/extra.bmp"
check "a new map comes in" diff -r "$work/data/maps/harbour" "$play/maps/harbour"
check "the player's own map stays" diff -r "$play/maps/sky" "$play/maps/mine"
check "the player's picture still stays" cmp -s "$work/data/maps/city/hindernis_2.bmp" "$play/maps/city/hindernis_1.bmp"
check "no temporary copy is left" no_leftovers "$play"

# Without a home there is nowhere to play: one line, status 73, nothing made.
launch ""
check "no home: status 73 (got $?)" test $? -eq 73
check "no home: one line of error: $(cat "$work/err")" one_line_error
check "no home: the game does not start" test ! -s "$work/out"

# A disk that fills up while a map is copied (a file size limit stands in for it): one line,
# status 73, and no map folder half there; the next start completes the folder.
mkdir "$work/full"
(trap '' XFSZ && ulimit -f 1000 && launch "$work/full")
check "full disk: status 73 (got $?)" test $? -eq 73
check "full disk: one line of error: $(cat "$work/err")" one_line_error
check "full disk: no map folder is copied in part" test -z "$(ls -A "$work/full/.local/share/tandrel/maps")"
check "full disk: no temporary copy is left" no_leftovers "$work/full"
launch "$work/full"
check "full disk: the next start completes the folder" diff -r -x .tandrel-installed "$work/data" "$work/full/.local/share/tandrel"

# A player's folder that cannot be written (as root, the test drops to nobody).
mkdir -p "$work/locked/.local/share/tandrel"
chmod 555 "$work/locked/.local/share/tandrel"
as_player=()
[[ $(id -u) -ne 0 ]] || as_player=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_player[@]}" env -i PATH=/usr/bin:/bin HOME="$work/locked" TANDREL_DATA_DIR="$work/data" TANDREL_GAME="$work/game" \
  sh "$launcher" >"$work/out" 2>"$work/err"
check "no permission: status 73 (got $?)" test $? -eq 73
check "no permission: one line of error: $(cat "$work/err")" one_line_error

end_checks
