# ThreadSanitizer on the real SDL game: a clang build of the game binary with
# -fsanitize=thread, played in a real window under a virtual X server through
# the menus, a classic run with a jump and a pause, a free run that saves
# a new highscore, close requests and signals, gamepads, and a run heard
# through SDL's disk audio driver (the real-window tests of tests/, at one
# screen size; the pads' test on the SDL probe, built alike).
# Any data race or other report from ThreadSanitizer fails the stage; only
# system libraries may be suppressed, in tests/window/tsan.supp.
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang libclang-rt-14-dev

build_dir="$root/build-tsan"
reports="$build_dir/tsan-reports"
# The reports stay in build-tsan/ when there are any; an empty folder goes.
trap 'rmdir "$reports" 2>/dev/null || true' EXIT

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTANDREL_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
# The driver only makes the tests' reference pictures; it is single-threaded.
# The X helper and the SDL probe are the real-window tests' own tools.
cmake --build "$build_dir" -j "$(nproc)" --target tandrel tandrel_headless_driver tandrel_x_helper tandrel_sdl_probe

rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$root/tests/window/tsan.supp log_path=$reports/game second_deadlock_stack=1"
export WINDOW_SIZES=1024x768 WINDOW_TIMEOUT_SCALE=4
failed=0
for test in window_classic window_free window_close window_pads window_sound; do
  echo "--- $test under ThreadSanitizer"
  bash "$root/tests/$test.sh" "$build_dir/tandrel" "$root" || failed=1
done
# The reports name the file of each process that had one (log_path.<pid>).
for report in "$reports"/game.*; do
  [[ -e $report ]] || continue
  echo "ThreadSanitizer reported:"
  cat "$report"
  failed=1
done
((failed == 0)) && echo "ThreadSanitizer: no reports"
((failed == 0))
