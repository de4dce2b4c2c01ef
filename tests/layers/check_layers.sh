#!/usr/bin/env bash
# Checks the direction of the layers by the sources' includes: each folder of src includes only
# its own headers and those of the folders beneath it (its tests may also include the test
# support and any folder beneath), and the terminal model includes no header of the operating
# system, so that it holds no system call and no file descriptor.
# Usage: check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"

# What each folder's own code may include, besides itself.
declare -A beneath=(
  [base]=""
  [arithmetic]=""
  [number]="arithmetic base"
  [terminal]="base"
  [platform]="terminal base"
  [console]="platform terminal arithmetic number base"
  [divtest]="console arithmetic number base"
)
# Every folder a folder's tests may reach: its own, and all beneath it, each step down.
reach() {
  local folder seen=" $1 " todo="${beneath[$1]}"
  while [ -n "${todo// /}" ]; do
    read -r folder todo <<< "$todo"
    [[ $seen == *" $folder "* ]] && continue
    seen+="$folder "
    todo+=" ${beneath[$folder]}"
  done
  echo "$seen"
}

failed=0
for folder in */; do
  folder=${folder%/}
  if [ -z "${beneath[$folder]+set}" ]; then
    echo "FAIL: src/$folder is not in the layers of tests/layers/check_layers.sh"
    failed=1
    continue
  fi
  own=" $folder ${beneath[$folder]} "
  tests=" $(reach "$folder") support "
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    allowed=$own
    [[ $file == *_test.cpp ]] && allowed=$tests
    if [[ $allowed != *" $target "* ]]; then
      echo "FAIL: src/$file:$line includes ${include#\#include } from above or beside src/$folder"
      failed=1
    fi
  done < <(grep -nE '^#include "' "$folder"/* /dev/null | sed -E 's/^([^:]+):([0-9]+):/\1:\2:/')
done

# The terminal model: the C++ library's own headers and the project's, no header of the system
# (unistd, fcntl, sys/*, poll, signal, termios, pthread, terminfo and the like), no C header.
# Its tests may use the test libraries' headers and threads.
system='<[^>]*\.h>|<(csignal|cerrno|ctime|cstdio|filesystem|fstream|iostream)>'
while IFS=: read -r file line include; do
  if [[ $file == *_test.cpp && $include =~ \<(gtest|gmock)/|\<(thread|future|cstdio)\> ]]; then
    continue
  fi
  echo "FAIL: src/$file:$line includes ${include#\#include }, a header of the system"
  failed=1
done < <(grep -nE "^#include ($system)" terminal/* /dev/null || true)

[ "$failed" = 0 ] || exit 1
echo "every include goes down a layer; the terminal model includes no system header"
