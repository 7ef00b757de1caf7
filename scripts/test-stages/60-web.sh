# The web build in headless Chromium: both modes played from the main menu
# to a highscore that survives a reload, and the end of the program, against
# the page served locally (tests/web/web_test.mjs); two pages saving at once;
# storage blocked, full and cleared; the next version of the page with a
# changed map, offline play and updates through the service worker; the
# manifest and the loading bar; a missing picture's runtime error report;
# a phone and a tablet playing with touch, a hidden tab, a framed game,
# pixel ratios, letterboxing and gamepads.
# The maps of the page under test start with highscore 0, so that any run
# sets a new one. Failure screenshots stay in build-web/web-test/.
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
install_missing emscripten cmake make chromium python3
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Node 18 or later with npm)"; exit 1; }
done

page=$(bash "$root/scripts/web.sh" --build)
work=$(mktemp -d)
server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null || true  # the server's status is that of the kill
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The page with its packed map files at highscore 0 (the shipped ones have
# two digits, so byte for byte as long as before); its next version, whose
# Wüste has the ground offset 9 and whose service worker is new; and a copy
# whose data lacks header1.bmp.
mkdir -p "$work/site"
cp -r "$page" "$work/site/game"
perl -0777 -pi -e 's/,\d\d,"(Taxi|Fennek|Pilot)"/,00,"$1"/g' "$work/site/game/tandrel.data"
for holder in Taxi Fennek Pilot; do  # each map file is a literal of its own in the LZ4 blocks
  grep -aq ",00,\"$holder\"" "$work/site/game/tandrel.data" || { echo "no highscore of $holder to reset"; exit 1; }
done
cp -r "$work/site/game" "$work/site/game2"
perl -0777 -pi -e 's/,00,"Fennek",0,/,00,"Fennek",9,/' "$work/site/game2/tandrel.data"
perl -pi -e "s/^const VERSION = '([^']+)'/const VERSION = '\$1-updated'/" "$work/site/game2/service_worker.js"
grep -aq ',00,"Fennek",9,' "$work/site/game2/tandrel.data" || { echo "no ground offset of Wüste to change"; exit 1; }
grep -q -- "-updated'" "$work/site/game2/service_worker.js" || { echo "no version of the service worker to change"; exit 1; }
cp -r "$page" "$work/site/broken"
perl -pi -e 's{/header1\.bmp}{/headerX.bmp}' "$work/site/broken/tandrel.js"
grep -q headerX "$work/site/broken/tandrel.js" || { echo "no header1.bmp to leave out of the packed data"; exit 1; }

# puppeteer-core as the lockfile pins it (never a browser of its own: no
# install scripts run); again only when the lockfile changed since the last
# install, from npm's cache when it has the packages, and never waiting on
# the registry for ever.
modules="$root/tests/web/node_modules"
if ! cmp -s "$root/tests/web/package-lock.json" "$modules/.installed-lock.json"; then
  (cd "$root/tests/web" && timeout 300 npm ci --ignore-scripts --no-audit --no-fund --prefer-offline \
    --fetch-timeout=60000 --fetch-retries=3 --loglevel=error)
  cp "$root/tests/web/package-lock.json" "$modules/.installed-lock.json"
fi

python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -nE 's/.* port ([0-9]+) .*/\1/p' "$work/server.log" | head -n 1)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || { echo "the web server did not start: $(cat "$work/server.log")"; exit 1; }

output="$root/build-web/web-test"
mkdir -p "$output"
node "$root/tests/web/web_test.mjs" "http://127.0.0.1:$port/" "$output" "$work/site"
