# The whole CTest suite on the usual build: the game's procedures headless,
# and the real window under a virtual X server.
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build build
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"
