# Sourced by the scripts in scripts/: the checkout's root, installing what is
# missing on Debian 12, and configuring and building a build folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# install_missing PACKAGE...: installs with apt the packages not yet installed
# (through sudo when not root).
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the game needs.
BUILD_PACKAGES=(cmake g++ make pkg-config libsdl2-dev libsdl2-mixer-dev)
# What the test suite needs on top.
TEST_PACKAGES=(libgtest-dev googletest libx11-dev libxfixes-dev xvfb xauth xdotool x11-utils imagemagick perl sox)

# build FOLDER [CMAKE_ARGUMENT...]: configures and builds FOLDER below the root.
build() {
  local folder=$1
  shift
  cmake -S "$root" -B "$root/$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$root/$folder" -j "$(nproc)"
}
