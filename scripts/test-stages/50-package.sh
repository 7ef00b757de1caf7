#!/usr/bin/env bash
# The Debian package and `cmake --install`: builds the package, validates its
# desktop entry and metainfo, runs lintian, then unpacks the package and
# installs into a prefix. In each tree the launcher runs as a user who cannot
# write the tree (nobody), with a fresh home, under a virtual X server: the
# player's folder is filled and the game's window opens and closes with
# Escape and status 0. Then a newer data set (a changed picture, a changed
# shipped map.def) comes in: the new settings reach the player's map.def
# with the player's highscore kept, through the installed map checker. The
# desktop entry names the launcher by its full path, which the package holds.
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
install_missing "${BUILD_PACKAGES[@]}" dpkg-dev file lintian desktop-file-utils appstream xvfb xauth xdotool

cmake --preset deb >/dev/null
cmake --build --preset deb -j "$(nproc)" >/dev/null
cd "$root/build-deb"
rm -f tandrel_*.deb
cpack -G DEB >/dev/null
deb=$(echo tandrel_*.deb)

source "$root/tests/lib/checks.sh"

check "desktop entry" desktop-file-validate packaging/*.desktop
exec_line=$(sed -n 's/^Exec=//p' packaging/*.desktop)
check "the desktop entry names the launcher by its full path: $exec_line" \
  test "$exec_line" == /usr/games/tandrel
check "metainfo" appstreamcli validate --no-net packaging/*.metainfo.xml
echo "lintian $deb:"
check "lintian finds no error" lintian --fail-on error "$deb"
dpkg-deb -c "$deb" | awk '{print $6}'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
dpkg-deb -x "$deb" "$work/package"
check "the package holds the desktop entry's launcher" test -x "$work/package$exec_line"
cmake --install . --prefix "$work/prefix" >/dev/null

# Run as nobody inside the virtual X server: starts the launcher, waits for the
# game's window, and presses Escape until the game has ended; prints its status.
cat >"$work/session.sh" <<'EOF'
"$1" 2>"$HOME/stderr.txt" &
game=$!
if ! timeout 30 xdotool search --sync --name '^Tandrel$' >/dev/null; then
  echo "no window: $(cat "$HOME/stderr.txt")"
  kill "$game"
fi
for _ in $(seq 1 40); do
  kill -0 "$game" 2>/dev/null || break
  xdotool key Escape 2>/dev/null
  sleep 0.25
done
kill "$game" 2>/dev/null
wait "$game"
echo "status $?"
EOF

# play NAME LAUNCHER: one session as nobody with the home $work/home-NAME.
play() {
  local home=$work/home-$1
  mkdir -p "$home"
  chown 65534:65534 "$home"
  setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin HOME="$home" \
    timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" sh "$work/session.sh" "$2"
}

# check_tree NAME LAUNCHER DATA: the first start and an upgrade of the data in one installed tree.
check_tree() {
  local name=$1 launcher=$2 data=$3
  local player=$work/home-$name/.local/share/tandrel
  check "$name: the tree is not writable by the player" \
    setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "! touch '$data/maps/probe' 2>/dev/null"
  check "$name: the game starts and ends with Escape" test "$(play "$name" "$launcher")" == "status 0"
  check "$name: the player's folder is filled" diff -r -x .tandrel-installed "$data" "$player"
  local map
  for map in desert city sky; do
    check "$name: the map checker accepts $map" "$(dirname "$launcher")/tandrel-mapcheck" "$data/maps/$map"
  done

  printf '%s\r\n' '3000,999,"Player",0,3,5' >"$player/maps/desert/map.def"
  cp "$data/maps/desert/hindernis_2.bmp" "$data/maps/desert/hindernis_1.bmp"
  printf '%s\r\n' '3100,10,"Fennek",-2,3,6' >"$data/maps/desert/map.def"
  check "$name: the game starts after an upgrade" test "$(play "$name" "$launcher")" == "status 0"
  check "$name: the new settings come with the player's highscore: $(cat "$player/maps/desert/map.def")" \
    test "$(cat "$player/maps/desert/map.def")" == $'3100,999,"Player",-2,3,6\r'
  check "$name: the changed picture comes in" cmp -s "$data/maps/desert/hindernis_1.bmp" "$player/maps/desert/hindernis_1.bmp"
}

check_tree package "$work/package/usr/games/tandrel" "$work/package/usr/share/tandrel"
check_tree prefix "$work/prefix/games/tandrel" "$work/prefix/share/tandrel"

end_checks
