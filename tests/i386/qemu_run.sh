#!/usr/bin/env bash
# The 32-bit quotrun on one of qemu-user's processor models, its input and output redirected.
# 299,999 zero bytes of input run 300,000 passes, whose output is the opening panel and twelve
# refresh panels, exactly, and the status is 0; with --flawed-divider the first pass fails, with
# the failure report and status 1. The environment goes to the program: with NO87 set, the
# software path's run writes NO87's value first.
# Usage: qemu_run.sh CPU PROGRAM [--flawed-divider]
set -uo pipefail

cpu=$1
program=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expected_runs.sh"

head -c 299999 /dev/zero | timeout 120 setsid -w qemu-i386 -cpu "$cpu" "$program" "$@" > "$work/out" 2> "$work/err"
status=$?

if [ "${1:-}" = "--flawed-divider" ]; then
  expectedFailure > "$work/expected"
  wanted=1 clockLines=3 what="the failure report after 1 iteration, status 1"
else
  # NO87's value, without its leading blanks, comes first, when it is not all blanks.
  if [ -n "${NO87+set}" ] && [ -n "${NO87#"${NO87%%[! ]*}"}" ]; then
    printf '%s\r\n' "${NO87#"${NO87%%[! ]*}"}" > "$work/expected"
  fi
  expectedPasses >> "$work/expected"
  wanted=0 clockLines=26 what="300,000 passes, twelve refresh panels, status 0"
fi
maskClock < "$work/out" > "$work/masked"

failures=0
[ "$status" -eq "$wanted" ] || { echo "FAIL: status $status, wanted $wanted"; cat "$work/err"; failures=1; }
[ -s "$work/err" ] && { echo "FAIL: standard error:"; cat "$work/err"; failures=1; }
cmp -s "$work/expected" "$work/masked" || { echo "FAIL: the output differs"; diff "$work/expected" "$work/masked" | head -20; failures=1; }
[ "$(grep -c 'DATE' "$work/masked")" -eq "$clockLines" ] || { echo "FAIL: a date or time out of form"; failures=1; }
[ $failures -eq 0 ] && echo "qemu-i386 -cpu $cpu${NO87+ with NO87}: $what"
exit $failures
