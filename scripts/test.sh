#!/usr/bin/env bash
# Sets up and runs every test: each stage in scripts/test-stages/ in turn
# (each installs what it needs and cleans up after itself), then one line
# with the count of stages passed and failed.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

passed=0
failed=0
for stage in "$root"/scripts/test-stages/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== $name"
  start=$SECONDS
  if bash "$stage"; then
    passed=$((passed + 1))
    echo "=== $name passed in $((SECONDS - start)) s"
  else
    failed=$((failed + 1))
    echo "=== $name FAILED after $((SECONDS - start)) s"
  fi
done
echo "stages: $passed passed, $failed failed"
((failed == 0))
