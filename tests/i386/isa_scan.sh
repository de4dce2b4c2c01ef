#!/usr/bin/env bash
# Scans the machine code of a 32-bit x86 program for what the original Pentium lacks: the P6's
# CMOVcc, FCMOVcc, FCOMI, FCOMIP, FUCOMI and FUCOMIP, its long and hint NOPs (0F 18 to 0F 1F, among
# them ENDBR32), any MMX or SSE register, and the later instructions that a compiler or a C library
# might emit (the SSE unit's control register, XGETBV, transactional memory, RDRAND and others).
# Each one found is named with the function it is in; the status is 1 if any is found.
# Usage: isa_scan.sh PROGRAM          the program's own code
#        isa_scan.sh --whole PROGRAM  a statically linked program, every function of it
#        isa_scan.sh --self-test      the scan against a fixture
set -uo pipefail

# The functions that the C library's and the compiler's start files link into every program: they
# come with the system's libraries, which must themselves be built for the Pentium (see README).
# --whole excludes nothing: the static program for the Pentium carries libraries built for it.
startFiles='^(_start|_init|_fini|__x86\.get_pc_thunk\..*|deregister_tm_clones|register_tm_clones|__do_global_dtors_aux|frame_dummy|.*@plt)$'
whole=0
if [ "${1:-}" = "--whole" ]; then whole=1; startFiles='^$'; shift; fi

pattern='^(cmov[a-z]*|fcmov[a-z]*|fcomip?|fucomip?|nop[wl]|endbr32|prefetch[a-z0-9]*|[lsm]fence|'
pattern+='popcnt|lzcnt|tzcnt|movbe|fisttp[a-z]*|sysenter|sysexit|ud1|rdrand|rdseed|clflush[a-z]*|'
pattern+='v?(ld|st)mxcsr|xgetbv|xsetbv|xsave[a-z0-9]*|xrstor[a-z0-9]*|fxsave|fxrstor|xbegin|xend|xabort|xtest|'
pattern+='rdpmc|rdtscp|emms|femms|vzeroupper|vzeroall|crc32[a-z]*|movnti|andn|bextr|blsi|blsmsk|blsr|bzhi|'
pattern+='pdep|pext|mulx|rorx|sarx|shlx|shrx|adcx|adox|monitor|mwait)$'

scan() {  # scan OBJECT: prints "function: instruction" for every instruction not for the Pentium
  objdump -d --no-show-raw-insn "$1" | awk -v pattern="$pattern" -v startFiles="$startFiles" '
    /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); next }
    /^ *[0-9a-f]+:\t/ {
      sub(/^ *[0-9a-f]+:\t/, "")
      if (name ~ startFiles) next
      mnemonic = $1
      if (mnemonic ~ /^(lock|rep|repz|repnz|repe|repne|data16|addr16|cs|ds|es|ss|fs|gs)$/) mnemonic = $2
      if (mnemonic ~ pattern || $0 ~ /%(x|y|z)mm[0-9]|%mm[0-7]/) print name ": " $0
    }'
}

if [ "${1:-}" = "--self-test" ]; then
  # A fixture with one of each kind, and instructions the Pentium has: the scan must name the
  # first kind only, every one of them.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cat > "$work/fixture.s" <<'ASM'
    .text
    .globl p6
p6:
    cmovne %eax, %ebx
    fcmovb %st(1), %st
    fcomi %st(1), %st
    fcomip %st(1), %st
    fucomi %st(1), %st
    fucomip %st(1), %st
    nopl 0(%eax)
    endbr32
    movd %eax, %mm0
    movss %xmm1, %xmm0
    popcnt %eax, %ebx
    lfence
    ldmxcsr (%eax)
    xgetbv
    xbegin 1f
1:
    .globl pentium
pentium:
    fcomp %st(1)
    fucomp %st(1)
    fnstsw %ax
    sahf
    fstsw %ax
    nop
    pause
    lock cmpxchg8b (%eax)
    rdtsc
    ret
ASM
  as --32 -o "$work/fixture.o" "$work/fixture.s" || exit 1
  found=$(scan "$work/fixture.o")
  echo "$found"
  [ "$(grep -c '^p6: ' <<< "$found")" -eq 15 ] && ! grep -q '^pentium: ' <<< "$found" || {
    echo "FAIL: the scan must name the 15 instructions of p6 and none of pentium"; exit 1; }
  echo "isa scan self-test: passed"
  exit 0
fi

program=$1
file "$program" | grep -q 'ELF 32-bit.*Intel 80386' || { echo "FAIL: $program is no 32-bit x86 program"; exit 1; }
if [ $whole -eq 1 ]; then
  file "$program" | grep -q 'statically linked' || { echo "FAIL: $program is not statically linked"; exit 1; }
fi
found=$(scan "$program")
if [ -n "$found" ]; then
  echo "FAIL: instructions the original Pentium lacks, in $program:"
  echo "$found"
  exit 1
fi
echo "isa scan: $(objdump -d "$program" | grep -c '^ *[0-9a-f]*:') instructions, none the original Pentium lacks"
