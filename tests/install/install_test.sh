#!/usr/bin/env bash
# Installs quotrun into a temporary DESTDIR and checks what a user gets: the installed binary's
# command line and a redirected run, the manual page's lint, and the Debian package's contents and
# what Debian's own package checker says of it.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail

build=$1 source=$2 version=$3
work=$(mktemp -d)
failures=0

trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every run is in a session of its own, without a controlling terminal, so that a program that
# went for /dev/tty could not draw on the terminal of whoever runs the tests.
# expect NAME WANTED_STATUS WANTED_STDOUT_FILE WANTED_STDERR_FILE COMMAND...: runs the command with
# standard input from /dev/zero (a command that started the test would never end) and compares.
expect() {
  local name=$1 status=$2 out=$3 err=$4; shift 4
  timeout 10 setsid -w "$@" < /dev/zero > "$work/out" 2> "$work/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: status $got, wanted $status"
  cmp -s "$work/out" "$out" || { fail "$name: standard output differs"; diff "$out" "$work/out"; }
  cmp -s "$work/err" "$err" || { fail "$name: standard error differs"; diff "$err" "$work/err"; }
}

# ---- install into a temporary root ----
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr > "$work/install.log" || {
  cat "$work/install.log"; fail "cmake --install"; exit 1; }
quotrun=$root/usr/bin/quotrun
page=$root/usr/share/man/man1/quotrun.1.gz
[ -x "$quotrun" ] || fail "no executable $quotrun"
[ -f "$page" ] || fail "no manual page $page"
for doc in copyright changelog.gz; do
  [ -f "$root/usr/share/doc/quotrun/$doc" ] || fail "no $doc in usr/share/doc/quotrun"
done

# ---- the command line ----
printf 'quotrun %s\n' "$version" > "$work/version"
: > "$work/empty"
expect "--version" 0 "$work/version" "$work/empty" "$quotrun" --version
setsid -w "$quotrun" --help < /dev/null > "$work/usage" 2>&1
grep -q '^Usage: quotrun \[--flawed-divider\] \[--passes=N\] \[--duration=D\] \[--quiet\]$' "$work/usage" || fail "--help: no usage line"
expect "--help" 0 "$work/usage" "$work/empty" "$quotrun" --help
# Neither answer runs the test, whose start would echo NO87 first.
expect "--version with NO87" 0 "$work/version" "$work/empty" env NO87=started "$quotrun" --version

timeout 10 setsid -w "$quotrun" --version < /dev/null > /dev/full 2> "$work/err"
[ $? -eq 2 ] || fail "--version to a full device: status not 2"
grep -q 'cannot write' "$work/err" || fail "--version to a full device: no error message"

# On a terminal the answer is the text alone: no colour, no cursor movement, no keyboard query.
if command -v script > /dev/null; then
  TERM=xterm-256color script -qec "$quotrun --version" /dev/null < /dev/null > "$work/tty" 2>&1
  printf 'quotrun %s\r\n' "$version" | cmp -s - "$work/tty" \
    || { fail "--version on a terminal wrote more than its line"; od -c "$work/tty" | head; }
fi

# ---- a redirected run of the installed binary: 100,001 passes, four redraws ----
head -c 100000 /dev/zero | timeout 60 setsid -w "$quotrun" > "$work/run"
status=$?
[ "$status" -eq 0 ] || fail "redirected run: status $status"
redraws=$(grep -c $'^Iteration  .*[0-9] \r$' "$work/run")
[ "$redraws" -eq 4 ] || fail "redirected run: $redraws refresh panels, wanted 4"
tail -n 1 "$work/run" | grep -q $'^Iteration  *100,000 \r$' || fail "redirected run: last panel not at 100,000"

# ---- the manual page ----
zcat "$page" > "$work/quotrun.1" || fail "manual page: not gzip"
# Every message down to style, less those on the machine's own index of pages, whose state is not
# the page's.
mandoc -T lint -W style "$work/quotrun.1" 2>&1 | grep -v 'mandoc\.db' > "$work/lint"
[ -s "$work/lint" ] && { fail "manual page lint"; cat "$work/lint"; }

# ---- the Debian package ----
if cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" > "$work/cpack.log" 2>&1; then
  deb=$(ls "$work"/package/quotrun_"$version"_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    fail "cpack made no quotrun_${version}_*.deb"; ls -R "$work/package"
  else
    dpkg-deb --info "$deb" > "$work/info"
    grep -q '^ Package: quotrun$' "$work/info" || fail "package: no name"
    grep -q "^ Version: $version\$" "$work/info" || fail "package: no version $version"
    grep -q '^ Maintainer: .' "$work/info" || fail "package: no maintainer"
    # The architecture of the binary, not of the machine that built it.
    case $(file -b "$quotrun") in
      *"ELF 32-bit"*"Intel 80386"*) architecture=i386 ;;
      *"ELF 64-bit"*"x86-64"*) architecture=amd64 ;;
      *) architecture=unknown ;;
    esac
    grep -q "^ Architecture: $architecture\$" "$work/info" || fail "package: not for $architecture"
    grep -q '^ Description: .' "$work/info" || fail "package: no description"
    grep -q '^ Depends: .*libc6' "$work/info" || fail "package: no dependencies from the shared libraries"
    grep -q '^ Depends: .*libtinfo' "$work/info" || fail "package: libtinfo missing from the dependencies"
    dpkg-deb --contents "$deb" > "$work/contents"
    grep -q ' \./usr/bin/quotrun$' "$work/contents" || fail "package: no usr/bin/quotrun"
    grep -q ' \./usr/share/man/man1/quotrun\.1\.gz$' "$work/contents" || fail "package: no manual page"
    grep -q ' \./usr/share/doc/quotrun/copyright$' "$work/contents" || fail "package: no copyright file"
    grep -q ' \./usr/share/doc/quotrun/changelog\.gz$' "$work/contents" || fail "package: no changelog"
    # Debian's checker: no error and no warning (its remark on running as root aside).
    lintian --fail-on error,warning "$deb" > "$work/lintian" 2>&1 \
      || { fail "lintian on $(basename "$deb")"; cat "$work/lintian"; }
    dpkg-deb --extract "$deb" "$work/extracted"
    expect "packaged --version" 0 "$work/version" "$work/empty" "$work/extracted/usr/bin/quotrun" --version
    [ $failures -eq 0 ] || { cat "$work/info" "$work/contents"; }
  fi
else
  cat "$work/cpack.log"; fail "cpack"
fi

[ $failures -eq 0 ] && echo "install: all checks passed"
exit $((failures > 0))
