# What a redirected run of the 32-bit quotrun writes, the date and time of each line replaced by
# DATE and TIME (maskClock). Sourced by the run scripts.

# 299,999 zero bytes of input: 300,000 passes, the opening panel and twelve refresh panels.
expectedPasses() {
  printf '%s\r\n' 'QUOTRUN.EXE   Pentium Division Bug Test' '   The Divide Line BBS  555-010-4195' \
    '        Press ESC to cancel test' 'Started: DATE @ TIME' 'Now    : DATE @ TIME'
  local n
  for n in 25,000 50,000 75,000 100,000 125,000 150,000 175,000 200,000 225,000 250,000 275,000 300,000; do
    printf '%s\r\n' 'QUOTRUN.EXE   Pentium Division Bug Test' '   The Divide Line BBS  555-010-4195' \
      '        Press ESC to cancel test' '    Started: DATE @ TIME' '        Now: DATE @ TIME'
    printf 'Iteration  %23s \r\n' "$n"
  done
}

# A wrong product on the first pass: the opening panel, then the failure report.
expectedFailure() {
  printf '%s\r\n' 'QUOTRUN.EXE   Pentium Division Bug Test' '   The Divide Line BBS  555-010-4195' \
    '        Press ESC to cancel test' 'Started: DATE @ TIME' 'Now    : DATE @ TIME' \
    'Failure after                       1 iterations!' ' 4195835  3145727  4195579  1 ' \
    'Started at TIME on DATE Ended at TIME on DATE'
}

maskClock() { sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4}/DATE/g; s/[0-9]{2}:[0-9]{2}:[0-9]{2}/TIME/g'; }
