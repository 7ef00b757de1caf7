#!/usr/bin/env bash
# Builds Tandrel for the browser with emscripten into build-web/ and serves
# the page on a local port: open the printed address in a browser.
# `scripts/web.sh --build` builds only and prints the folder holding the page.
# PORT (default 8080) chooses the port; ADDRESS (default 127.0.0.1) the
# address to serve on: 0.0.0.0 serves the local network, to play on a phone.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# What the browser build needs: emscripten with its compiler, and cmake.
WEB_BUILD_PACKAGES=(emscripten cmake make)

# web_build: builds the page into build-web/page and prints that folder.
web_build() {
  install_missing "${WEB_BUILD_PACKAGES[@]}"
  # Debian's emscripten finds its JavaScript parser only through NODE_PATH.
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  emcmake cmake -S "$root" -B "$root/build-web" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build-web" -j "$(nproc)" >&2
  echo "$root/build-web/page"
}

if [[ ${1:-} == --build ]]; then
  web_build
  exit
fi
page=$(web_build)
port=${PORT:-8080}
address=${ADDRESS:-127.0.0.1}
if [[ $address == 0.0.0.0 ]]; then
  echo "Tandrel is served on port $port of every address of this machine, such as http://$(hostname -I | cut -d ' ' -f 1):$port/ (Ctrl+C stops it)"
else
  echo "Tandrel is served at http://$address:$port/ (Ctrl+C stops it)"
fi
exec python3 -m http.server "$port" --bind "$address" --directory "$page"
