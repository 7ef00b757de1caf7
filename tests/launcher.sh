#!/usr/bin/env bash
# The launcher (bin/tandrel): it fills the player's folder from the installed
# data, brings in what a newer version adds or changes without losing a
# player's highscore or removing the player's own maps, and starts the game
# in that folder; a failure is one line and status 73, never a half-copied
# map. Its own faults: a link to something missing stays, one broken map
# folder does not stop the others, two launchers at once leave nothing
# behind, a start with nothing to bring in writes nothing, a full disk is
# called so, and without HOME the user database gives the home folder.
# A stand-in game prints its working folder and argument count; a stand-in
# getent is the user database, so no test ever reaches a real home.
# Usage: launcher.sh <tandrel binary> <source folder>
set -uo pipefail

build_dir=$(dirname "$(realpath "$1")")
launcher=$build_dir/launcher/tandrel
source_dir=$(realpath "$2")

work=$(mktemp -d)
trap 'umount "$work/small" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
cp -R "$source_dir/data" "$work/data"
printf '#!/bin/sh\necho "$(pwd) $#"\nexit 4\n' >"$work/game"
mkdir "$work/bin"
# The user database: a line for the caller whose home is $DB_HOME, nothing without it.
printf '#!/bin/sh\n[ -n "${DB_HOME:-}" ] || exit 2\necho "player:x:$(id -u):$(id -g)::$DB_HOME:/bin/sh"\n' \
  >"$work/bin/getent"
chmod 755 "$work/game" "$work/bin/getent"

source "$source_dir/tests/lib/checks.sh"

# launch HOME [VAR=VALUE...]: runs the launcher on $work/data with the stand-in
# game and only the given environment; stdout to $work/out, stderr to $work/err.
launch() {
  local home=$1
  shift
  env -i PATH="$work/bin:/usr/bin:/bin" ${home:+HOME="$home"} TANDREL_DATA_DIR="$work/data" \
    TANDREL_GAME="$work/game" TANDREL_MAPCHECK="$build_dir/tandrel-mapcheck" "$@" \
    sh "$launcher" >"$work/out" 2>"$work/err"
}
one_line_error() { [[ $(wc -l <"$work/err") == 1 && $(cat "$work/err") == "tandrel: "* ]]; }
no_leftovers() { [[ -z $(find "$1" -name '.tandrel-new-*' -o -name '.tandrel-installed.*') ]]; }
as_player=()
[[ $(id -u) -ne 0 ]] || as_player=(setpriv --reuid=65534 --regid=65534 --clear-groups)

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

# A start with nothing to bring in writes nothing: on a disk that takes not one byte more, the game starts.
(trap '' XFSZ && ulimit -f 0 && launch "$work/home")
check "nothing to bring in, no room: the game starts (got $?)" test $? -eq 4

# A newer version: a changed picture, a new picture, a new map and a changed shipped map.def.
# The player has set a highscore, reset another map's by deleting its map.def, and made a map.
printf '%s\r\n' '3000,999,"Player",0,3,5' >"$play/maps/desert/map.def"
rm "$play/maps/city/map.def"
cp -R "$play/maps/sky" "$play/maps/mine"
cp "$work/data/maps/desert/hindernis_2.bmp" "$work/data/maps/desert/hindernis_1.bmp"
cp "$work/data/maps/desert/runner.bmp" "$work/data/maps/desert/extra.bmp"
cp -R "$work/data/maps/city" "$work/data/maps/harbour"
printf '%s\r\n' '3100,10,"Fennek",-2,3,6' >"$work/data/maps/desert/map.def"
launch "$work/home"
check "the new settings come in with the player's highscore: $(cat "$play/maps/desert/map.def")" \
  test "$(cat "$play/maps/desert/map.def")" == $'3100,999,"Player",-2,3,6\r'
check "a deleted map.def comes back" cmp -s "$work/data/maps/city/map.def" "$play/maps/city/map.def"
check "a changed picture comes in" cmp -s "$work/data/maps/desert/hindernis_1.bmp" "$play/maps/desert/hindernis_1.bmp"
check "a new picture comes in" cmp -s "$work/data/maps/desert/extra.bmp" "$play/maps/desert/extra.bmp"
check "a new map comes in" diff -r "$work/data/maps/harbour" "$play/maps/harbour"
check "the player's own map stays" diff -r "$play/maps/sky" "$play/maps/mine"
check "the player's picture still stays" cmp -s "$work/data/maps/city/hindernis_2.bmp" "$play/maps/city/hindernis_1.bmp"
check "no temporary copy is left" no_leftovers "$play"

# What a killed launcher left half copied (here as earlier versions left it inside a map) goes.
mkdir -p "$play/maps/sky/.tandrel-new-sky.999/sky" "$play/maps/.tandrel-new-city.998"
touch "$play/.tandrel-installed.997"
launch "$work/home"
check "a killed launcher's leftovers go" no_leftovers "$play"

# The player's own settings stay while the installed map.def stays the same.
printf '%s\r\n' '77,999,"Player",5,3,8' >"$play/maps/desert/map.def"
launch "$work/home"
check "the player's own settings stay" test "$(cat "$play/maps/desert/map.def")" == $'77,999,"Player",5,3,8\r'

# Links to something missing (a synced folder not mounted yet) stay as they are, said once
# each, and the other maps go on: here a map.def and a whole map folder, while the installed
# data changes in every map.
ln -sf "$work/unmounted/desert.def" "$play/maps/desert/map.def"
rm -rf "$play/maps/city"
ln -s "$work/unmounted/city" "$play/maps/city"
printf '%s\r\n' '3200,10,"Fennek",-2,3,6' >"$work/data/maps/desert/map.def"
for map in desert city sky; do cp "$work/data/maps/sky/hindernis_4.bmp" "$work/data/maps/$map/hindernis_3.bmp"; done
launch "$work/home"
check "dangling links: the game starts (got $?)" test $? -eq 4
check "dangling links: the map.def link stays" test "$(readlink "$play/maps/desert/map.def")" == "$work/unmounted/desert.def"
check "dangling links: the map folder link stays" test "$(readlink "$play/maps/city")" == "$work/unmounted/city"
check "dangling links: each is said once: $(cat "$work/err")" \
  test "$(grep -c 'maps/desert/map.def is a link' "$work/err"),$(grep -c 'maps/city is a link' "$work/err"),$(wc -l <"$work/err")" == 1,1,2
check "dangling links: the other maps go on" cmp -s "$work/data/maps/sky/hindernis_3.bmp" "$play/maps/sky/hindernis_3.bmp"
check "dangling links: the folder's other files go on" \
  cmp -s "$work/data/maps/desert/hindernis_3.bmp" "$play/maps/desert/hindernis_3.bmp"
# Once they lead somewhere again, what was passed over comes in.
mkdir -p "$work/unmounted/city"
printf '%s\r\n' '1,50,"Mounted",0,3,5' >"$work/unmounted/desert.def"
launch "$work/home"
check "mounted again: the city map comes in" diff -r "$work/data/maps/city" "$work/unmounted/city"
check "mounted again: the new settings reach the linked map.def with its highscore" \
  test "$(cat "$work/unmounted/desert.def")" == $'3200,50,"Mounted",-2,3,6\r'
check "mounted again: the link stays" test -L "$play/maps/desert/map.def"

# Without HOME the user database says where the home folder is; without either, one line and status 73.
launch "" DB_HOME="$work/db-home"
check "no HOME: the game starts in the database's home: $(cat "$work/out")" \
  test "$(cat "$work/out")" == "$work/db-home/.local/share/tandrel 0"
launch ""
check "no home at all: status 73 (got $?)" test $? -eq 73
check "no home at all: one line of error: $(cat "$work/err")" one_line_error
check "no home at all: the game does not start" test ! -s "$work/out"

# Two launchers at once on an empty home. A stand-in cp holds the first copy
# until the other launcher either waits for the folder's lock (as /proc/locks
# shows) or copies too, so that without the lock the two would always copy
# the same map side by side.
mkdir -p "$work/race/home/.local/share/tandrel"
cat >"$work/race/cp" <<EOF
#!/bin/sh
if mkdir "$work/race/first" 2>/dev/null; then
  inode=\$(stat -c %i "$work/race/home/.local/share/tandrel")
  for _ in \$(seq 1 3000); do
    [ -e "$work/race/second" ] && break
    awk -v inode="\$inode" '\$2 == "->" && \$3 == "FLOCK" { n = split(\$7, id, ":"); if (id[n] == inode) found = 1 }
      END { exit !found }' /proc/locks && break
    sleep 0.01
  done
else
  touch "$work/race/second"
fi
exec /bin/cp "\$@"
EOF
chmod 755 "$work/race/cp"
for side in a b; do
  env -i PATH="$work/race:$work/bin:/usr/bin:/bin" HOME="$work/race/home" TANDREL_DATA_DIR="$work/data" \
    TANDREL_GAME="$work/game" TANDREL_MAPCHECK="$build_dir/tandrel-mapcheck" sh "$launcher" >"$work/race/$side.out" 2>&1 &
done
wait
check "two at once: both start the game: $(cat "$work/race/a.out" "$work/race/b.out")" \
  test "$(grep -c ' 0$' "$work/race/a.out" "$work/race/b.out" | cut -d: -f2 | tr '\n' ' ')" == "1 1 "
check "two at once: nothing is left behind" no_leftovers "$work/race/home"
check "two at once: the folder holds the data" \
  diff -r -x .tandrel-installed "$work/data" "$work/race/home/.local/share/tandrel"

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

# A really full disk (a small file system of its own, where this test may mount one) is called
# so, also when only the list of checksums is left to write: a new version's picture that the
# player already has.
mkdir "$work/small"
if mount -t tmpfs -o size=8m tmpfs "$work/small" 2>/dev/null; then
  launch "$work/small"
  cp "$work/data/maps/desert/hindernis_3.bmp" "$work/data/maps/desert/hindernis_2.bmp"
  cp "$work/data/maps/desert/hindernis_3.bmp" "$work/small/.local/share/tandrel/maps/desert/hindernis_2.bmp"
  dd if=/dev/zero of="$work/small/filler" bs=64k 2>/dev/null
  launch "$work/small"
  check "a full disk: status 73 (got $?)" test $? -eq 73
  check "a full disk is called so: $(cat "$work/err")" grep -q 'No space left on device' "$work/err"
  umount "$work/small"
else
  echo "skipped: a full disk (no tmpfs can be mounted here)"
fi

# A player's folder that cannot be written (as root, the test drops to nobody).
mkdir -p "$work/locked/.local/share/tandrel"
chmod 555 "$work/locked/.local/share/tandrel"
"${as_player[@]}" env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/locked" TANDREL_DATA_DIR="$work/data" \
  TANDREL_GAME="$work/game" sh "$launcher" >"$work/out" 2>"$work/err"
check "no permission: status 73 (got $?)" test $? -eq 73
check "no permission: one line of error: $(cat "$work/err")" one_line_error

end_checks
