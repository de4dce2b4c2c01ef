#!/usr/bin/env bash
# The static program on a whole emulated Pentium (scripts/build-i586-system): the machine boots
# our kernel with an initramfs of our init, the probe, the unchanged quotrun and the terminfo
# entries for vt100 and linux, and the init does what the check asks (tests/i586/guest/init.cpp).
#
# Usage: emulated_pentium.sh runs EMULATOR SYSTEM PROGRAM INIT PROBE [CLOCK]
#   EMULATOR is bochs (its Pentium model, which traps what the chip lacks) or qemu
#   (qemu-system-i386 -cpu pentium). The probes first: under bochs each instruction of the P6 and
#   later must end its probe by SIGILL, and under both the instructions of the Pentium must run.
#   Then /proc/cpuinfo must say fdiv_bug: no, and quotrun's three redirected runs must give what
#   they give on qemu-user (tests/i386/expected_runs.sh), with nothing on standard error. With
#   CLOCK (seconds since 1970) the guest's clock is set to it first, and every date and time the
#   runs show must be that moment's, or within two minutes after it.
# Usage: emulated_pentium.sh hang EMULATOR SYSTEM PROGRAM INIT PROBE
#   a guest whose init never powers off: passes when the bound stops it and the report shows the
#   end of its serial log.
# Usage: emulated_pentium.sh terminal SYSTEM PROGRAM INIT PROBE
#   quotrun under bochs with the emulator's first serial port on this script's own terminal (its
#   standard input), as the program's terminal; ends with quotrun's status once the guest is off,
#   or 125 with the reason on standard error (the emulator's output goes to a log).
#
# Each emulator run is bounded to a minute (QUOTRUN_PENTIUM_LIMIT seconds); a guest that hangs is
# stopped and reported with the end of its serial log. Everything is written in a temporary folder under /tmp. No port is
# opened: the emulators have no display, no network and no debugger.
set -uo pipefail

check=$1
shift
case $check in runs | hang) emulator=$1; shift ;; *) emulator=bochs ;; esac
system=$1 program=$2 init=$3 probe=$4 clock=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quotrun-pentium.XXXXXX)
trap 'rm -rf "$work"' EXIT
limit=${QUOTRUN_PENTIUM_LIMIT:-60}  # seconds

fail() { echo "FAIL: $*" >&2; exit 1; }

# The initramfs, written by the kernel's own writer (no root needed for the device node).
terminfo() {
  local entry
  for entry in /etc/terminfo/$1 /lib/terminfo/$1 /usr/share/terminfo/$1; do
    [ -f "$entry" ] && { echo "$entry"; return; }
  done
  fail "no terminfo entry $1 on this machine"
}
cat > "$work/initramfs.list" <<LIST
dir /dev 0755 0 0
nod /dev/console 0600 0 0 c 5 1
dir /proc 0555 0 0
dir /usr 0755 0 0
dir /usr/share 0755 0 0
dir /usr/share/terminfo 0755 0 0
dir /usr/share/terminfo/v 0755 0 0
dir /usr/share/terminfo/l 0755 0 0
file /usr/share/terminfo/v/vt100 $(terminfo v/vt100) 0644 0 0
file /usr/share/terminfo/l/linux $(terminfo l/linux) 0644 0 0
file /init $init 0755 0 0
file /probe $probe 0755 0 0
file /quotrun $program 0755 0 0
LIST
"$system/gen_init_cpio" "$work/initramfs.list" > "$work/initramfs" || fail "the initramfs was not written"

# What the kernel hands the init: the check, the clock and the time zone (a rule, which needs no
# file in the guest). In the terminal check the console is
# the second serial port, so that the first one carries quotrun alone.
# The redirected runs' dates are checked in UTC; on the terminal the zone is the caller's.
if [ "$check" = terminal ]; then console=ttyS1 zone=${TZ:-UTC0}; else console=ttyS0 zone=UTC0; fi
[ -n "$clock" ] || clock=$(date +%s.%N)
command="console=$console loglevel=4 QUOTRUN_CHECK=$check QUOTRUN_CLOCK=$clock QUOTRUN_TZ=$zone"

# The emulator's clock runs as fast as it emulates, except on a terminal, where the panel's time
# is read against the host's clock.
if [ "$check" = terminal ]; then sync=realtime; else sync=none; fi

# Runs the emulator, bounded, with the serial console in $work/serial. Status 0 when the guest
# powered itself off; otherwise it says how the run ended, with the end of the serial log, and
# gives 1 when the bound stopped it, 2 when the emulator ended by itself.
bootBochs() {  # bootBochs COM1-LINE COM2-LINE
  mkdir -p "$work/iso/isolinux"
  cp "$system/isolinux.bin" "$system/ldlinux.c32" "$work/iso/isolinux/"
  cp "$system/bzImage" "$work/iso/bzImage"
  cp "$work/initramfs" "$work/iso/initramfs"
  printf 'DEFAULT quotrun\nLABEL quotrun\n  KERNEL /bzImage\n  INITRD /initramfs\n  APPEND %s\n' \
    "$command" > "$work/iso/isolinux/isolinux.cfg"
  xorriso -as mkisofs -quiet -o "$work/boot.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat \
    -no-emul-boot -boot-load-size 4 -boot-info-table "$work/iso" > "$work/xorriso.log" 2>&1 ||
    { cat "$work/xorriso.log" >&2; fail "the boot CD was not written"; }
  cat > "$work/bochsrc" <<CONF
megs: 64
romimage: file=$system/bios.bin
vgaromimage: file=$system/vgabios.bin
cpu: model=pentium, count=1, ips=50000000
clock: sync=$sync, time0=local
ata0-master: type=cdrom, path=$work/boot.iso, status=inserted
boot: cdrom
display_library: nogui
$1
$2
speaker: enabled=0
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=report
debug: action=ignore
CONF
  (cd "$work" && timeout --foreground -k 5 $limit "$system/bochs" -q -f "$work/bochsrc" < /dev/null > "$work/bochs.out" 2>&1)
  local status=$?
  # The guest ends the emulator through its shutdown port, after which it exits with status 1 and
  # says so in its log: that is the guest powering off, not a failure.
  if [ $status -eq 1 ] && grep -q 'shutdown requested' "$work/bochs.log"; then return 0; fi
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "FAIL: the guest was still running after $limit s and was stopped; the end of its serial log:" >&2
  else
    echo "FAIL: the emulator ended with status $status without the guest's power-off; its log:" >&2
    tail -n 20 "$work/bochs.log" "$work/bochs.out" >&2
    echo "the end of the serial log:" >&2
  fi
  tail -n 30 "$work/serial" 2>/dev/null | tr -d '\r' >&2
  [ $status -eq 124 ] || [ $status -eq 137 ]
  return $((2 - ($? == 0)))
}

bootQemu() {
  timeout -k 5 $limit qemu-system-i386 -cpu pentium -m 64 -nodefaults -display none -monitor none \
    -no-reboot -serial "file:$work/serial" -kernel "$system/bzImage" -initrd "$work/initramfs" \
    -append "$command" < /dev/null > "$work/qemu.out" 2>&1
  local status=$?
  [ $status -eq 0 ] && return 0
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "FAIL: the guest was still running after $limit s and was stopped; the end of its serial log:" >&2
  else
    echo "FAIL: qemu-system-i386 ended with status $status:" >&2
    tail -n 20 "$work/qemu.out" >&2
    echo "the end of the serial log:" >&2
  fi
  tail -n 30 "$work/serial" 2>/dev/null | tr -d '\r' >&2
  [ $status -eq 124 ] || [ $status -eq 137 ]
  return $((2 - ($? == 0)))
}

# The status line of a report (the text after "END NAME "), and its bytes into a file.
reportStatus() { tr -d '\r' < "$work/serial" | sed -n "s/^END $1 //p" | tail -n 1; }
reportBytes() {
  tr -d '\r' < "$work/serial" | awk -v name="$1" '$0 == "BEGIN " name { on = 1; next }
    on && $1 == "END" && $2 == name { exit } on' | perl -ne 'chomp; print pack("H*", $_)' > "$2"
}

if [ "$check" = terminal ]; then
  terminal=$(tty) || { echo "emulated_pentium.sh: standard input is no terminal" >&2; exit 125; }
  bootBochs "com1: enabled=1, mode=term, dev=$terminal" "com2: enabled=1, mode=file, dev=$work/serial" ||
    exit 125
  modes=$(reportStatus terminal-modes)
  status=$(reportStatus terminal)
  [ "$modes" = same ] || { echo "the guest's terminal modes after quotrun: ${modes:-no report}" >&2; exit 125; }
  case $status in
    "exit "*) exit "${status#exit }" ;;
    *) echo "quotrun on the guest's terminal: ${status:-no report}" >&2; tail -n 30 "$work/serial" >&2; exit 125 ;;
  esac
fi

case $check in runs | hang) ;; *) fail "unknown check $check (runs, terminal, hang)" ;; esac
case $emulator in
  bochs) boot() { bootBochs "com1: enabled=1, mode=file, dev=$work/serial" ""; } ;;
  qemu) boot() { bootQemu; } ;;
  *) fail "unknown emulator $emulator (bochs, qemu)" ;;
esac
if [ "$check" = hang ]; then
  boot 2> "$work/report"
  status=$?
  cat "$work/report"
  [ $status -eq 1 ] && grep -q "still running after $limit s" "$work/report" &&
    grep -q '^init: hang$' "$work/report" || fail "the guest that hangs was not stopped and reported"
  echo "$emulator: the guest that hangs stopped after $limit s, and reported with its serial log's end"
  exit 0
fi
boot || exit 1

failures=0
failed() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The probes.
for probe in cmov fcomi fcmov long-nop hint-nop endbr32 prefetchw mmx sse popcnt; do
  got=$(reportStatus "probe $probe")
  if [ "$emulator" = bochs ]; then
    [ "$got" = "signal 4" ] || failed "the probe of $probe: ${got:-no report}, wanted SIGILL (signal 4)"
  else
    echo "$emulator, the probe of $probe (which the Pentium lacks): ${got:-no report}"
  fi
done
for probe in clean cpuid rdtsc cmpxchg8b; do
  got=$(reportStatus "probe $probe")
  [ "$got" = "exit 0" ] || failed "the probe of $probe: ${got:-no report}, wanted exit 0"
done

reportBytes cpuinfo "$work/cpuinfo"
grep -qE '^fdiv_bug[[:space:]]*: no$' "$work/cpuinfo" || failed "/proc/cpuinfo has no 'fdiv_bug : no'"

. "$here/../i386/expected_runs.sh"
expectedPasses > "$work/passes"
{ printf 'software\r\n'; expectedPasses; } > "$work/software"
expectedFailure > "$work/failure"
for run in run:passes:0 run-software:software:0 run-flawed:failure:1; do
  IFS=: read -r name expected wanted <<< "$run"
  got=$(reportStatus "$name")
  [ "$got" = "exit $wanted" ] || failed "$name: ${got:-no report}, wanted exit $wanted"
  reportBytes "$name" "$work/$name.out"
  maskClock < "$work/$name.out" > "$work/$name.masked"
  cmp -s "$work/$expected" "$work/$name.masked" ||
    { failed "$name: the output differs"; diff "$work/$expected" "$work/$name.masked" | head -20; }
  reportBytes "$name-stderr" "$work/$name.err"
  [ -s "$work/$name.err" ] && { failed "$name: standard error:"; head -c 2000 "$work/$name.err"; echo; }
  # Every date the set clock's, every time within two minutes after it.
  if [ -n "${5:-}" ]; then
    date=$(date -u -d "@$clock" +%m-%d-%Y)
    grep -aoE '[0-9]{2}-[0-9]{2}-[0-9]{4}' "$work/$name.out" | sort -u | while read -r shown; do
      [ "$shown" = "$date" ] || echo "$name: the date $shown, wanted $date"
    done > "$work/dates"
    grep -aoE '[0-9]{2}:[0-9]{2}:[0-9]{2}' "$work/$name.out" | sort -u | while read -r shown; do
      at=$(date -u -d "$(date -u -d "@$clock" +%F) $shown" +%s)
      [ $((at - clock)) -ge 0 ] && [ $((at - clock)) -le 120 ] || echo "$name: the time $shown, not within two minutes after $(date -u -d "@$clock" +%T)"
    done >> "$work/dates"
    [ -s "$work/dates" ] && failed "$(cat "$work/dates")"
    grep -aqE '[0-9]{2}-[0-9]{2}-[0-9]{4}' "$work/$name.out" || failed "$name: no date shown"
  fi
done

if [ $failures -eq 0 ]; then
  echo "$emulator's Pentium${5:+ at $(date -u -d "@$clock" '+%F %T') UTC}: the probes $([ "$emulator" = bochs ] && echo 'as the chip' || echo reported), fdiv_bug: no, 300,000 passes exact on the x87 and in software, the failure report with --flawed-divider"
fi
exit $((failures > 0))
