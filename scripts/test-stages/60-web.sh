# The web build in headless Chromium: both modes played from the main menu
# to a highscore that survives a reload, and the end of the program, against
# the page served locally (tests/web/web_test.mjs). Runs the page on a copy
# whose maps start with highscore 0, so that any run sets a new one.
# Failure screenshots stay in build-web/web-test/.
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
install_missing emscripten cmake make chromium python3
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Node 18 or later with npm)"; exit 1; }
done

page=$(bash "$root/scripts/web.sh" --build)
work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$page" "$work/page"
# The packed map files with highscore 0, byte for byte as long as before.
perl -0777 -pi -e 's/,10,"(Taxi|Fennek|Pilot)"/,00,"$1"/g' "$work/page/tandrel.data"
[[ $(grep -ac ',00,"' "$work/page/tandrel.data") -ge 1 ]] || { echo "no highscore to reset in the packed data"; exit 1; }

(cd "$root/tests/web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)

python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/page" >"$work/server.log" 2>&1 &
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
node "$root/tests/web/web_test.mjs" "http://127.0.0.1:$port/" "$output"
