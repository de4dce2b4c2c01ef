# Sourced by the install tests: a temporary folder $work, removed at the end, and a count of the
# checks that failed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Ends the test: NAME's closing line when every check passed, status 1 otherwise.
finish() {
  [ $failures -eq 0 ] && echo "$1: all checks passed"
  exit $((failures > 0))
}
