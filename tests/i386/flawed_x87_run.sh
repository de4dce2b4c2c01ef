#!/usr/bin/env bash
# The 32-bit quotrun with the flawed divider's quotient put into the x87 by a debugger: at the
# first multiply of the first pass, st(0) is set to 1.333739068902037589, what the flawed Pentium
# divides 4195835 by 3145727 to. The run must end with the opening panel, the failure report
# (the product 4195579 after 1 iteration) and status 1.
# Usage: flawed_x87_run.sh PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expected_runs.sh"

# The pass kernels' multiplies, as offsets from their symbols: a breakpoint on each.
breaks=()
while read -r place; do breaks+=(-ex "break *($place)"); done < <(
  objdump -d --no-show-raw-insn "$program" | awk '
    function hex(s,  i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
    /^[0-9a-f]+ <passKernel[A-Za-z]+>:$/ { name = substr($2, 2, length($2) - 3); start = hex($1); seen = 0; next }
    /^$/ { name = "" }
    name != "" && !seen && $2 ~ /^fmul/ { a = $1; sub(/:$/, "", a); print name "+" hex(a) - start; seen = 1 }')
[ ${#breaks[@]} -eq 8 ] || { echo "FAIL: found $((${#breaks[@]} / 2)) kernel multiplies, wanted 4"; exit 1; }

# The debugger holds quotrun only from its exec to the quotient put in: the rest of the run, and
# its end with two threads, goes on untraced (a debugger that sees the threads torn down by the
# exit can fail to read the registers of one already gone). The shell that starts it, held at its
# fork, waits for it and ends with its status, which the debugger reports.
head -c 10 /dev/zero > "$work/input"
printf '%q < %q > %q; exit $?\n' "$program" "$work/input" "$work/out" > "$work/start"
timeout 60 gdb -nx -batch -iex 'set debuginfod enabled off' -ex 'set pagination off' \
  -ex 'set startup-with-shell off' -ex 'set follow-fork-mode child' -ex 'set detach-on-fork off' \
  -ex 'catch exec' -ex 'run' "${breaks[@]}" -ex 'continue' -ex 'set $st0 = 1.333739068902037589' \
  -ex 'delete' -ex 'detach inferior 2' -ex 'inferior 1' -ex 'continue' \
  --args /bin/bash "$work/start" > "$work/gdb" 2>&1

failures=0
grep -q '^\[Inferior 1 (process [0-9]*) exited with code 01\]$' "$work/gdb" \
  || { echo "FAIL: no exit with status 1"; cat "$work/gdb"; failures=1; }
expectedFailure > "$work/expected"
maskClock < "$work/out" > "$work/masked"
cmp -s "$work/expected" "$work/masked" || { echo "FAIL: the output differs"; diff "$work/expected" "$work/masked"; failures=1; }
[ $failures -eq 0 ] && echo "flawed quotient in the x87: the failure report after 1 iteration, status 1"
exit $failures
