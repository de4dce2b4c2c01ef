#!/usr/bin/env bash
# make install, make uninstall and the Debian package on a machine without the suite's libraries:
# GoogleTest, GMP and libvterm hidden from CMake (pkg-config sees terminfo alone, find_package no
# GoogleTest), a build folder of its own. The program builds, installs stripped, uninstalls and
# packages; the suite is left out, and asked for, it stops the configuration with what it needs.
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
  file "$root/usr/bin/quotrun" | grep -q ', stripped' || fail "make install: the binary is not stripped"

  # A second install under another prefix, into a root that has a folder of its own: each
  # uninstall removes what its own install put in place and the folders that it made, and
  # leaves the rest.
  other=$work/other
  mkdir -p "$other/opt" && echo mine > "$other/opt/kept"
  make -C "$source" install BUILD="$build" DESTDIR="$other" PREFIX=/opt/quotrun > "$work/install2.log" 2>&1 \
    || { fail "make install PREFIX=/opt/quotrun"; cat "$work/install2.log"; }
  make -C "$source" uninstall BUILD="$build" DESTDIR="$root" PREFIX=/usr > "$work/uninstall.log" 2>&1 \
    || { fail "make uninstall"; cat "$work/uninstall.log"; }
  [ ! -e "$root" ] || { fail "make uninstall left files or folders of the install"; find "$root"; }
  [ -x "$other/opt/quotrun/bin/quotrun" ] || fail "make uninstall PREFIX=/usr removed another prefix's install"
  make -C "$source" uninstall BUILD="$build" DESTDIR="$other" PREFIX=/opt/quotrun > "$work/uninstall2.log" 2>&1 \
    || { fail "make uninstall PREFIX=/opt/quotrun"; cat "$work/uninstall2.log"; }
  [ "$(cd "$other" && find . | sort | tr '\n' ' ')" = ". ./opt ./opt/kept " ] \
    || { fail "make uninstall did not leave the root as it found it"; find "$other"; }
  # Without a record, it says so and fails.
  if make -C "$source" uninstall BUILD="$build" DESTDIR="$root" PREFIX=/usr > "$work/again.log" 2>&1; then
    fail "make uninstall without a record succeeded"
  fi
  grep -q 'no record of an install under' "$work/again.log" || { fail "make uninstall without a record: no word why"; cat "$work/again.log"; }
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
