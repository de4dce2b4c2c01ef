#!/usr/bin/env bash
# Checks that every C++ source of the tree is laid out as .clang-format at its top says; on a
# difference, clang-format names the file and line. `clang-format -i FILE` mends one.
# Usage: check_format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no C++ source found in $1"; exit 1; }
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} sources laid out as .clang-format says"
