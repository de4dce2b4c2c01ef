#!/usr/bin/env bash
# make install and the Debian package on a machine without the suite's libraries: GoogleTest,
# GMP and libvterm hidden from CMake (pkg-config sees terminfo alone, find_package no GoogleTest),
# a build folder of its own. The program builds, installs and packages; the suite is left out,
# and asked for, it stops the configuration with what it needs.
# Usage: clean_install_test.sh SOURCE_DIR
set -uo pipefail

source=$1
. "$(dirname "$0")/checks.sh"

mkdir "$work/pkgconfig"
ln -s "$(pkg-config --variable=pcfiledir tinfo)/tinfo.pc" "$work/pkgconfig/"
export PKG_CONFIG_LIBDIR=$work/pkgconfig PKG_CONFIG_PATH=
hidden=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

build=$work/build root=$work/root
# A make of its own, not the one that runs the suite, if one does.
unset MAKEFLAGS MFLAGS MAKELEVEL
if make -C "$source" install BUILD="$build" DESTDIR="$root" PREFIX=/usr CMAKE_FLAGS="$hidden" \
    > "$work/install.log" 2>&1; then
  grep -q 'The test suite is not built: GoogleTest, GMP, libvterm not found' "$work/install.log" \
    || fail "make install: the configuration did not say that the suite is left out"
  [ "$("$root/usr/bin/quotrun" --version)" = "quotrun $(sed -n 's/^project(quotrun VERSION \([^ ]*\).*/\1/p' "$source/CMakeLists.txt")" ] \
    || fail "make install: the installed quotrun does not answer --version"
  [ -f "$root/usr/share/man/man1/quotrun.1.gz" ] || fail "make install: no manual page"
  # Nothing of the suite is even a target.
  suite=$(ninja -C "$build" -t targets all | grep -E '_tests|_testing')
  [ -z "$suite" ] || { fail "the suite's targets are in the build"; echo "$suite"; }
  (cd "$build" && cpack -G DEB > "$work/cpack.log" 2>&1) || { fail "cpack"; cat "$work/cpack.log"; }
  ls "$build"/quotrun_*.deb > /dev/null 2>&1 || fail "cpack made no package"
else
  fail "make install"; cat "$work/install.log"
fi

# Asked for, the suite's absence stops the configuration and names what is missing.
if cmake -G Ninja -S "$source" -B "$work/asked" -DQUOTRUN_TESTS=ON "$hidden" > "$work/asked.log" 2>&1; then
  fail "QUOTRUN_TESTS=ON configured without the suite's libraries"
else
  grep -q 'The test suite needs' "$work/asked.log" || { fail "QUOTRUN_TESTS=ON: no word of what is missing"; cat "$work/asked.log"; }
fi

finish "clean install"
