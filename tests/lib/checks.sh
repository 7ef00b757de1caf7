# shellcheck shell=bash
# Sourced by the shell tests and test stages: counted checks and the closing count.
failures=0
checks=0

# check DESCRIPTION COMMAND...: one check, failing (with its description) when COMMAND fails.
check() {
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || { echo "FAIL: $what"; failures=$((failures + 1)); }
}

# end_checks: the count of checks passed and failed; fails when one failed.
end_checks() {
  echo "$((checks - failures)) passed, $failures failed"
  ((failures == 0))
}
