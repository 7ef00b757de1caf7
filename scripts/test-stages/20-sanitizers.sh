# The whole suite once more on a clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then every fuzz target for a minute from its
# seed corpus. One build serves both: the fuzz targets and the suite are
# instrumented alike. Leaks are reported except those inside the system
# libraries listed in scripts/sanitizers/lsan.supp.
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang libclang-rt-14-dev
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

build build-sanitizers -DCMAKE_CXX_COMPILER=clang++ -DTANDREL_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer -fno-sanitize-recover=all"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
# The instrumented game draws its frames more slowly: the real-window tests wait longer for them.
export WINDOW_TIMEOUT_SCALE=4
# Mesa unloads its software renderer when the window closes; loaded from the
# start it stays, so that its leaks are found in it and suppressed by name.
mesa=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
(cd "$root/build-sanitizers" && LD_PRELOAD=$([[ -e $mesa ]] && echo "$mesa") ctest --output-on-failure -j "$(nproc)")

# Fuzzing: new inputs go to a private folder, so the seed corpora stay as
# they are; what a crash leaves and the targets' own scratch folders go
# there too, and all of it is removed.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fuzz() {
  local target=$1 corpus=$2
  shift 2
  mkdir -p "$scratch/$target"
  (cd "$scratch" && TMPDIR="$scratch" "$root/build-sanitizers/$target" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
    -artifact_prefix="$scratch/$target-" "$@" "$scratch/$target" "$root/tests/fuzz/$corpus" >"$target.log" 2>&1)
  local status=$?
  echo "$target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$target.log" | grep -o '[0-9]*$')" \
    "executions in $FUZZ_SECONDS s, status $status"
  ((status == 0)) || tail -n 40 "$scratch/$target.log"
  return $status
}
failed=0
fuzz fuzz_load_picture corpus_picture &
picture=$!
fuzz fuzz_map_record corpus_map_record || failed=1
wait $picture || failed=1
fuzz fuzz_map_file corpus_map_record || failed=1
((failed == 0))
