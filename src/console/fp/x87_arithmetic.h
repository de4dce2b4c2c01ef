// The hardware arithmetic path on x86 and x86-64: every operation is the x87's own instruction,
// written as inline assembly so that the compiler can neither fold, reorder nor hoist it. The
// working value is long double, the x87's 80-bit register format. Unmasked exceptions arrive as
// SIGFPE (each operation ends with fwait so that they arrive inside it).
#pragma once

#include <cstdint>

#include "console/fp/ext80.h"

namespace console::fp {

class X87Arithmetic {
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

  Real add(Real a, const float& b) { asm volatile("fadds %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real add(Real a, const double& b) { asm volatile("faddl %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real sub(Real a, const float& b) { asm volatile("fsubs %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real sub(Real a, const double& b) { asm volatile("fsubl %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real mul(Real a, const float& b) { asm volatile("fmuls %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real mul(Real a, const double& b) { asm volatile("fmull %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real div(Real a, const float& b) { asm volatile("fdivs %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }
  Real div(Real a, const double& b) { asm volatile("fdivl %1\n\tfwait" : "+t"(a) : "m"(b)); return a; }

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

  // a rounded and stored in `to`; returns load(to). When the rounding left a as it was, the
  // result is a itself, taken from the register rather than read back through memory: the
  // stored value is read back and compared (quietly; a NaN never matches) only to decide that.
  Real storeAndReload(Real a, float& to) {
    asm volatile goto("fsts %[to]\n\tfwait\n\tflds %[to]\n\tfucomip %%st(1), %%st\n\t"
                      "jne %l[changed]\n\tjp %l[changed]"
             : [to] "=m"(to), "+t"(a) : : "cc" : changed);
    return a;
  changed:
    return load(to);
  }
  Real storeAndReload(Real a, double& to) {
    asm volatile goto("fstl %[to]\n\tfwait\n\tfldl %[to]\n\tfucomip %%st(1), %%st\n\t"
                      "jne %l[changed]\n\tjp %l[changed]"
             : [to] "=m"(to), "+t"(a) : : "cc" : changed);
    return a;
  changed:
    return load(to);
  }

  // <0, 0 or >0 (fcomi: a NaN is an invalid operation).
  int compare(Real a, Real b) {
    bool below;
    bool equal;
    // The instruction pops a; the compiler copies a first only where it is still needed.
    asm volatile("fcomip %%st(1), %%st\n\tfwait" : "=@ccb"(below), "=@ccz"(equal) : "t"(a), "u"(b) : "st");
    // Unordered sets both flags: below, as the x87's own condition codes read.
    return below ? -1 : equal ? 0 : 1;
  }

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
    const auto control = static_cast<std::uint16_t>((saved & ~0x0C00) | (static_cast<unsigned>(mode) << 10));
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
};

}  // namespace console::fp
