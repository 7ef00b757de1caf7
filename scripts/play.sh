#!/usr/bin/env bash
# Builds the game alone (release, no tests) and starts it full screen through
# the same launcher the package installs: the game plays in the player's own
# folder (~/.local/share/tandrel), filled from data/, so highscores survive
# rebuilds and never change a file of the checkout.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing "${BUILD_PACKAGES[@]}"
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build-release" --target tandrel tandrel_mapcheck -j "$(nproc)"
TANDREL_DATA_DIR="$root/data" TANDREL_GAME="$root/build-release/tandrel" TANDREL_MAPCHECK="$root/build-release/tandrel-mapcheck" \
  exec "$root/build-release/launcher/tandrel"
