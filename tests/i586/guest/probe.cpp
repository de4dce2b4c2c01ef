// Runs the one instruction its argument names and exits with status 0, or 2 for a name it does not
// know; built without the C library. On the original Pentium the instructions of the P6 and later
// (cmov ... popcnt) end it by SIGILL, and those the Pentium has (clean, cpuid, rdtsc, cmpxchg8b)
// let it exit. The emulated Pentium's init runs it once for each, to show that the emulator traps
// what the chip would.
#include <cstdint>

namespace {

[[noreturn]] void exitWith(long status) {
  asm volatile("int $0x80" : : "a"(1L), "b"(status) : "memory");
  __builtin_unreachable();
}

bool same(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// Each instruction written out as bytes, so that no assembler's choice of form is in between.
void cmov() { asm volatile(".byte 0x0f, 0x44, 0xc3" : : : "eax", "cc"); }  // cmove %ebx,%eax
void fcomi() {
  asm volatile("fldz\n\tfldz\n\t.byte 0xdb, 0xf1\n\tfstp %%st(0)\n\tfstp %%st(0)" : : : "cc");
}
void fcmov() {
  asm volatile("fldz\n\tfldz\n\t.byte 0xda, 0xc1\n\tfstp %%st(0)\n\tfstp %%st(0)" : : : "cc");
}
void longNop() { asm volatile(".byte 0x0f, 0x1f, 0x40, 0x00"); }  // nopl 0(%eax)
void hintNop() { asm volatile(".byte 0x0f, 0x19, 0xc0"); }        // 0F 19 /r
void endbr32() { asm volatile(".byte 0xf3, 0x0f, 0x1e, 0xfb"); }
void prefetchw() {
  static char line[64];
  asm volatile(".byte 0x0f, 0x0d, 0x08" : : "a"(line) : "memory");  // prefetchw (%eax)
}
void mmx() { asm volatile(".byte 0x0f, 0xef, 0xc0\n\t.byte 0x0f, 0x77"); }  // pxor %mm0,%mm0; emms
void sse() { asm volatile(".byte 0x0f, 0x57, 0xc0"); }                      // xorps %xmm0,%xmm0
void popcnt() {
  asm volatile(".byte 0xf3, 0x0f, 0xb8, 0xc3" : : : "eax", "cc");
}  // popcnt %ebx,%eax
void clean() { asm volatile("nop\n\taddl $1, %%eax" : : : "eax", "cc"); }
void cpuid() { asm volatile("cpuid" : : "a"(0) : "ebx", "ecx", "edx"); }
void rdtsc() { asm volatile("rdtsc" : : : "eax", "edx"); }
void cmpxchg8b() {
  static std::uint64_t value = 0;
  asm volatile("lock cmpxchg8b %0" : "+m"(value) : "a"(0), "d"(0), "b"(1), "c"(0) : "cc");
}

struct Probe {
  const char* name;
  void (*run)();
};
const Probe kProbes[] = {
    {"cmov", cmov},        {"fcomi", fcomi},        {"fcmov", fcmov},         {"long-nop", longNop},
    {"hint-nop", hintNop}, {"endbr32", endbr32},    {"prefetchw", prefetchw}, {"mmx", mmx},
    {"sse", sse},          {"popcnt", popcnt},      {"clean", clean},         {"cpuid", cpuid},
    {"rdtsc", rdtsc},      {"cmpxchg8b", cmpxchg8b}};

}  // namespace

extern "C" [[noreturn]] void probeMain(int argc, char** argv) {
  if (argc == 2) {
    for (const Probe& probe : kProbes) {
      if (same(argv[1], probe.name)) {
        probe.run();
        exitWith(0);
      }
    }
  }
  exitWith(2);
}

asm(R"(
    .text
    .globl _start
_start:
    xorl %ebp, %ebp
    movl %esp, %eax
    leal 4(%eax), %ecx
    movl (%eax), %edx
    andl $-16, %esp
    subl $8, %esp
    pushl %ecx
    pushl %edx
    call probeMain
    hlt
)");
