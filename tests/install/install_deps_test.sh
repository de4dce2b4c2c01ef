#!/usr/bin/env bash
# What make run's and make test's install steps ask of the system, run against a stand-in package
# database: a dpkg-query that finds nothing installed (or everything), and a dpkg, apt-get and
# sudo that record their arguments.
# Usage: install_deps_test.sh SOURCE_DIR
set -uo pipefail

source=$1
. "$(dirname "$0")/checks.sh"

bin=$work/bin
mkdir "$bin"
cat > "$bin/dpkg-query" <<'STANDIN'
#!/bin/sh
# -W -f=FORMAT PACKAGE: installed when the database says so.
[ -n "${STANDIN_ALL_INSTALLED:-}" ] || { echo "dpkg-query: no packages found matching $3" >&2; exit 1; }
printf 'install ok installed'
STANDIN
cat > "$bin/dpkg" <<'STANDIN'
#!/bin/sh
echo "dpkg $*" >> "$STANDIN_LOG"
case $1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) ;;
esac
STANDIN
printf '#!/bin/sh\necho "apt-get $*" >> "$STANDIN_LOG"\n' > "$bin/apt-get"
printf '#!/bin/sh\necho "sudo" >> "$STANDIN_LOG"\nexec "$@"\n' > "$bin/sudo"
db=$work/db
mkdir -p "$db/dpkg" "$db/lists" "$db/archives"
touch "$db/dpkg/lock-frontend" "$db/dpkg/lock" "$db/lists/lock" "$db/archives/lock"
cat > "$bin/apt-config" <<STANDIN
#!/bin/sh
# shell NAME KEY...: the stand-in database's folders.
shift
while [ \$# -ge 2 ]; do
  case \$2 in
    *status/f) echo "\$1='$db/dpkg/status'" ;;
    *lists/d) echo "\$1='$db/lists/'" ;;
    *) echo "\$1='$db/archives/'" ;;
  esac
  shift 2
done
STANDIN
chmod +x "$bin"/*

# steps TARGET [ENV...]: the target's install step under the stand-ins; its output in $work/out,
# the commands it ran on the database in $work/log.
steps() {
  local target=$1; shift
  : > "$work/log"
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$bin:$PATH" STANDIN_LOG="$work/log" "$@" \
    make -s -C "$source" "$target" > "$work/out" 2>&1 || fail "make $target: $(cat "$work/out")"
}
installed() { sed -n 's/^apt-get .*install -y -q --no-install-recommends //p' "$work/log"; }

# make run: what building and running quotrun needs, and no other architecture.
steps run-deps
[ "$(installed)" = "build-essential cmake ninja-build pkg-config libncurses-dev" ] \
  || fail "make run installs '$(installed)'"
grep -q -- '--add-architecture' "$work/log" && fail "make run adds an architecture: $(grep -- --add-architecture "$work/log")"
grep -q "^install-deps: for building and running quotrun, installing build-essential cmake" "$work/out" \
  || fail "make run does not say what it installs: $(cat "$work/out")"

# make test: all of that and the suite's, each other architecture added once, before apt-get.
steps deps
for p in build-essential libncurses-dev libgtest-dev libvterm-dev libgmp-dev mandoc libgmp-dev:i386 libgmp-dev:arm64; do
  grep -qw -- "$p" <<< "$(installed)" || fail "make test does not install $p"
done
[ "$(grep -c -- '--add-architecture' "$work/log")" -eq 2 ] || fail "make test: architectures added $(grep -- --add-architecture "$work/log")"
grep -q -- '--add-architecture i386' "$work/log" && grep -q -- '--add-architecture arm64' "$work/log" \
  || fail "make test adds neither i386 nor arm64"
[ "$(grep -n -- '--add-architecture' "$work/log" | tail -n 1 | cut -d: -f1)" -lt "$(grep -n '^apt-get .*update' "$work/log" | cut -d: -f1)" ] \
  || fail "make test adds an architecture after apt-get update"
grep -q '^install-deps: for the tests, installing' "$work/out" && grep -q '^install-deps: and adding the dpkg architectures' "$work/out" \
  || fail "make test does not say what it installs: $(cat "$work/out")"

# With everything there, neither asks anything of apt-get, nor says a word.
for target in run-deps deps; do
  steps "$target" STANDIN_ALL_INSTALLED=1
  grep -q '^apt-get\|--add-architecture' "$work/log" && fail "make $target with everything installed: $(cat "$work/log")"
  [ -s "$work/out" ] && fail "make $target with everything installed says: $(cat "$work/out")"
done


# Another package manager holds the database (here its frontend lock, until the install step has
# said that it waits): make test says so, touches nothing until the lock is let go, and gives
# apt-get a lock timeout of its own for what might come between. The holder lets go only once the
# step waits, however slowly a loaded machine runs it up to there.
grep -q 'waiting' "$work/out" && fail "make test says it waits for a database nobody holds: $(cat "$work/out")"
flock "$db/dpkg/lock-frontend" sh -c ': > "$0/held"
  for _ in $(seq 1200); do [ -e "$0/go" ] && break; sleep 0.05; done
  echo released >> "$0/log"' "$work" &
holder=$!
for _ in $(seq 1200); do [ -e "$work/held" ] && break; sleep 0.05; done
( failures=0; steps deps; exit $failures ) &
step=$!
for _ in $(seq 1200); do grep -q 'waiting' "$work/out" 2> /dev/null && break; sleep 0.05; done
: > "$work/go"
wait $holder
wait $step || failures=$((failures + 1))
grep -q '^install-deps: another package manager holds the package database; waiting for it to finish' "$work/out" \
  || fail "make test does not say that it waits: $(cat "$work/out")"
[ "$(grep -E -m 1 'released|--add-architecture|^apt-get' "$work/log")" = released ] \
  || fail "make test changed the database before the lock was let go: $(cat "$work/log")"
[ "$(grep -c '^apt-get -o DPkg::Lock::Timeout=300 ' "$work/log")" -eq 2 ] \
  || fail "apt-get is not given apt's lock timeout: $(cat "$work/log")"

finish "install-deps"
