// The hardware arithmetic path on x86 and x86-64: every operation is the x87's own instruction,
// written as inline assembly so that the compiler can neither fold, reorder nor hoist it. The
// working value is long double, the x87's 80-bit register format. Unmasked exceptions arrive as
// SIGFPE (each operation ends with a waiting instruction so that they arrive inside it).
#pragma once

#include <cstdint>

#include "arithmetic/ext80.h"

namespace arithmetic {

// The compare of the original Pentium's x87: fcom sets the condition codes C0, C2 and C3 of the
// status word, which fstsw copies to %ax for the program to test. Less is C0, equal C3,
// unordered all three.
struct PentiumCompares {
  // -1, 0, 1, or kUnordered (fcom: a NaN is an invalid operation, trapped at fstsw's wait).
  static int compare(long double a, long double b) {
    std::uint16_t status;
    // fcomp pops a; the compiler copies a first only where it is still needed.
    asm volatile("fcomp %%st(1)\n\tfstsw %%ax" : "=a"(status) : "t"(a), "u"(b) : "st");
    switch (status & (kC3 | kC2 | kC0)) {
      case 0: return 1;
      case kC0: return -1;
      case kC3: return 0;
      default: return kUnordered;
    }
  }

 private:
  static constexpr std::uint16_t kC0 = 0x0100;
  static constexpr std::uint16_t kC2 = 0x0400;
  static constexpr std::uint16_t kC3 = 0x4000;
};

// The compare that came with the P6 (fcomi): the condition codes straight into the processor's
// flags, below as CF, equal as ZF, unordered as PF with both. Every x86-64 processor has it.
struct P6Compares {
  // -1, 0, 1, or kUnordered (fcomi: a NaN is an invalid operation).
  static int compare(long double a, long double b) {
    bool below;
    bool equal;
    bool unordered;
    // The instruction pops a; the compiler copies a first only where it is still needed.
    asm volatile("fcomip %%st(1), %%st\n\tfwait"
                 : "=@ccb"(below), "=@ccz"(equal), "=@ccp"(unordered)
                 : "t"(a), "u"(b)
                 : "st");
    // Unordered sets below too: a test for equality looks at below and equal alone.
    return below ? (unordered ? kUnordered : -1) : equal ? 0 : 1;
  }
};

// The x87 path with the compares `Compares`.
template <class Compares>
class X87ArithmeticWith {
 public:
  using Real = long double;

  // The memory operands are taken by reference: the instruction reads the caller's own variable,
  // with no copy on the way.
  Real load(const float& a) {
    Real z;
    asm volatile("flds %1\n\tfwait" : "=t"(z) : "m"(a));
    return z;
  }
  Real load(const double& a) {
    Real z;
    asm volatile("fldl %1\n\tfwait" : "=t"(z) : "m"(a));
    return z;
  }
  Real load(const std::int32_t& a) {
    Real z;
    asm volatile("fildl %1\n\tfwait" : "=t"(z) : "m"(a));
    return z;
  }

  // clang-format off
  Real add(Real a, const float& b) { asm volatile("fadds %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real add(Real a, const double& b) { asm volatile("faddl %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real sub(Real a, const float& b) { asm volatile("fsubs %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real sub(Real a, const double& b) { asm volatile("fsubl %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real mul(Real a, const float& b) { asm volatile("fmuls %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real mul(Real a, const double& b) { asm volatile("fmull %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real div(Real a, const float& b) { asm volatile("fdivs %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real div(Real a, const double& b) { asm volatile("fdivl %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  // clang-format on

  float storeSingle(Real a) {
    float z;
    asm volatile("fsts %0\n\tfwait" : "=m"(z) : "t"(a));
    return z;
  }
  double storeDouble(Real a) {
    double z;
    asm volatile("fstl %0\n\tfwait" : "=m"(z) : "t"(a));
    return z;
  }

  // a rounded and stored straight into `to`.
  void store(Real a, float& to) { asm volatile("fsts %0\n\tfwait" : "=m"(to) : "t"(a)); }
  void store(Real a, double& to) { asm volatile("fstl %0\n\tfwait" : "=m"(to) : "t"(a)); }

  // a rounded and stored in `to`; returns load(to).
  Real storeAndReload(Real a, float& to) {
    store(a, to);
    return reload(to);
  }
  Real storeAndReload(Real a, double& to) {
    store(a, to);
    return reload(to);
  }

  // -1, 0, 1, or kUnordered when a or b is a NaN: the invalid operation comes first.
  int compare(Real a, Real b) { return Compares::compare(a, b); }

  // fist m16 under the run's rounding, to nearest; outside -32768..32767 is an invalid operation.
  std::int16_t roundToInteger(Real a) {
    std::int16_t z;
    asm volatile("fists %0\n\tfwait" : "=m"(z) : "t"(a));
    return z;
  }

  // frndint with `mode` in the control word for this one instruction.
  Real roundToWhole(Real a, Rounding mode) {
    std::uint16_t saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    const auto control =
        static_cast<std::uint16_t>((saved & ~0x0C00) | (static_cast<unsigned>(mode) << 10));
    asm volatile("fldcw %[control]\n\tfrndint\n\tfldcw %[saved]\n\tfwait"
                 : "+t"(a)
                 : [control] "m"(control), [saved] "m"(saved));
    return a;
  }

  // The test's (x / y) * y: the x87's divide and multiply with y from memory, x and y read from
  // memory on every call, the product rounded to double (and stored straight into `product`).
  void quotientProduct(const double& x, const double& y, double& product) {
    asm volatile("fldl %[x]\n\tfdivl %[y]\n\tfmull %[y]\n\tfstpl %[p]\n\tfwait"
                 : [p] "=m"(product)
                 : [x] "m"(x), [y] "m"(y)
                 : "st");
  }
  double quotientProduct(const double& x, const double& y) {
    double product;
    quotientProduct(x, y, product);
    return product;
  }

  // Resets the x87, clears its pending exceptions and loads the run's control word (0x1332);
  // returns the control word that was in force.
  static std::uint16_t start() {
    std::uint16_t found;
    const std::uint16_t run = kRunControlWord;
    asm volatile("fnstcw %[found]\n\tfninit\n\tfnclex\n\tfldcw %[run]"
                 : [found] "=m"(found)
                 : [run] "m"(run));
    return found;
  }

  // Clears the pending exceptions and gives back the control word `saved`.
  static void stop(std::uint16_t saved) { asm volatile("fnclex\n\tfldcw %0" : : "m"(saved)); }

 private:
  // A stored value read back, with no wait: what a store gave raises at most the masked
  // denormal-operand flag when it is loaded.
  static Real reload(const float& stored) {
    Real z;
    asm volatile("flds %1" : "=t"(z) : "m"(stored));
    return z;
  }
  static Real reload(const double& stored) {
    Real z;
    asm volatile("fldl %1" : "=t"(z) : "m"(stored));
    return z;
  }
};

// The compares of the processors that the build's code runs on: 32-bit x86 code may run on the
// original Pentium.
#if defined(__x86_64__)
using X87Arithmetic = X87ArithmeticWith<P6Compares>;
#else
using X87Arithmetic = X87ArithmeticWith<PentiumCompares>;
#endif

}  // namespace arithmetic
