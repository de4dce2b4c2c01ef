#!/usr/bin/env bash
# The 32-bit quotrun on the model of a P6 without SSE (qemu-user's pentium2, on which Debian's
# i386 libraries run): 299,999 zero bytes of redirected input run 300,000 passes, whose output is
# the opening panel and twelve refresh panels, exactly, and the status is 0.
# Usage: p6_run.sh PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 299999 /dev/zero | timeout 120 setsid -w qemu-i386 -cpu pentium2 "$program" > "$work/out" 2> "$work/err"
status=$?

# What the panels say, the date and time of each line aside (checked for their form below).
{
  printf '%s\r\n' 'QUOTRUN.EXE   Pentium Division Bug Test' '   The Divide Line BBS  555-010-4195' \
    '        Press ESC to cancel test' 'Started: DATE @ TIME' 'Now    : DATE @ TIME'
  for n in 25,000 50,000 75,000 100,000 125,000 150,000 175,000 200,000 225,000 250,000 275,000 300,000; do
    printf '%s\r\n' 'QUOTRUN.EXE   Pentium Division Bug Test' '   The Divide Line BBS  555-010-4195' \
      '        Press ESC to cancel test' '    Started: DATE @ TIME' '        Now: DATE @ TIME'
    printf 'Iteration  %23s \r\n' "$n"
  done
} > "$work/expected"
sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4} @ [0-9]{2}:[0-9]{2}:[0-9]{2}/DATE @ TIME/' "$work/out" > "$work/masked"

failures=0
[ "$status" -eq 0 ] || { echo "FAIL: status $status, wanted 0"; cat "$work/err"; failures=1; }
[ -s "$work/err" ] && { echo "FAIL: standard error:"; cat "$work/err"; failures=1; }
cmp -s "$work/expected" "$work/masked" || { echo "FAIL: the output differs"; diff "$work/expected" "$work/masked" | head -20; failures=1; }
[ "$(grep -c 'DATE @ TIME' "$work/masked")" -eq 26 ] || { echo "FAIL: a date or time out of form"; failures=1; }
[ $failures -eq 0 ] && echo "p6 run: 300,000 passes, twelve refresh panels, status 0"
exit $failures
