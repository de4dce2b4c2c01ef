// The tests' oracle on x86: each operation done once by the real x87 unit under a given control
// word, with the exception flags it raised. Only for tests, and only on x86 or x86-64.
#pragma once

#include <cstdint>

#include "arithmetic/ext80.h"
#include "support/arithmetic/reference_result.h"

namespace arithmetic::testing {

// The operations below clear the status word and load `control` (it should mask every exception),
// which stays in force afterwards: changing the control word is slow on some processors, so a
// caller gives its own back at the end (X87ControlScope).
struct X87Reference {
  // Operands are taken by reference and read by the x87 where they are: a float or double copied
  // on the way in may pass through the x87 itself, whose load quietens a signalling NaN.
  // An operation on one operand `a`, written by BODY into `z`.
#define QUOTRUN_X87_UNARY(NAME, RESULT, OPERAND, BODY)                           \
  static ReferenceResult<RESULT> NAME(const OPERAND& a, std::uint16_t control) { \
    ReferenceResult<RESULT> r;                                                   \
    std::uint16_t status = 0;                                                    \
    asm volatile("fnclex\n\tfldcw %[cw]\n\t" BODY "\n\tfnstsw %[sw]"             \
                 : [z] "=m"(r.value), [sw] "=m"(status)                          \
                 : [a] "m"(a), [cw] "m"(control));                               \
    r.flags = static_cast<std::uint8_t>(status & 0x3F);                          \
    return r;                                                                    \
  }

  QUOTRUN_X87_UNARY(loadSingle, Ext80, float, "flds %[a]\n\tfstpt %[z]")
  QUOTRUN_X87_UNARY(loadDouble, Ext80, double, "fldl %[a]\n\tfstpt %[z]")
  QUOTRUN_X87_UNARY(loadInt32, Ext80, std::int32_t, "fildl %[a]\n\tfstpt %[z]")
  QUOTRUN_X87_UNARY(storeSingle, float, Ext80, "fldt %[a]\n\tfstps %[z]")
  QUOTRUN_X87_UNARY(storeDouble, double, Ext80, "fldt %[a]\n\tfstpl %[z]")
  // fistp m16 and frndint with the rounding of `control`.
  QUOTRUN_X87_UNARY(roundToInteger, std::int16_t, Ext80, "fldt %[a]\n\tfistps %[z]")
  QUOTRUN_X87_UNARY(roundToWhole, Ext80, Ext80, "fldt %[a]\n\tfrndint\n\tfstpt %[z]")

#undef QUOTRUN_X87_UNARY

  // The arithmetic operations, a in st(0) and b the source: extended b in st(1), or b from memory.

#define QUOTRUN_X87_OPERATION(NAME, TYPE, LOAD_B, FORM)                               \
  static ReferenceResult<Ext80> NAME(Ext80 a, const TYPE& b, std::uint16_t control) { \
    ReferenceResult<Ext80> r;                                                         \
    std::uint16_t status = 0;                                                         \
    asm volatile("fnclex\n\tfldcw %[cw]\n\t" LOAD_B "fldt %[a]\n\t" FORM              \
                 "\n\tfstpt %[z]\n\tfnstsw %[sw]"                                     \
                 : [z] "=m"(r.value), [sw] "=m"(status)                               \
                 : [a] "m"(a), [b] "m"(b), [cw] "m"(control));                        \
    r.flags = static_cast<std::uint8_t>(status & 0x3F);                               \
    return r;                                                                         \
  }

  // Register forms: st(0) := st(0) op st(1), then st(1) is popped by storing st(0) and dropping it.
  QUOTRUN_X87_OPERATION(addExtended, Ext80, "fldt %[b]\n\t", "fadd %%st(1), %%st\n\tfstp %%st(1)")
  QUOTRUN_X87_OPERATION(subExtended, Ext80, "fldt %[b]\n\t", "fsub %%st(1), %%st\n\tfstp %%st(1)")
  QUOTRUN_X87_OPERATION(mulExtended, Ext80, "fldt %[b]\n\t", "fmul %%st(1), %%st\n\tfstp %%st(1)")
  QUOTRUN_X87_OPERATION(divExtended, Ext80, "fldt %[b]\n\t", "fdiv %%st(1), %%st\n\tfstp %%st(1)")
  QUOTRUN_X87_OPERATION(addDouble, double, "", "faddl %[b]")
  QUOTRUN_X87_OPERATION(subDouble, double, "", "fsubl %[b]")
  QUOTRUN_X87_OPERATION(mulDouble, double, "", "fmull %[b]")
  QUOTRUN_X87_OPERATION(divDouble, double, "", "fdivl %[b]")
  QUOTRUN_X87_OPERATION(addSingle, float, "", "fadds %[b]")
  QUOTRUN_X87_OPERATION(subSingle, float, "", "fsubs %[b]")
  QUOTRUN_X87_OPERATION(mulSingle, float, "", "fmuls %[b]")
  QUOTRUN_X87_OPERATION(divSingle, float, "", "fdivs %[b]")

#undef QUOTRUN_X87_OPERATION

  // fcomi: -1, 0, 1, or 2 for unordered.
  static ReferenceResult<int> compare(Ext80 a, Ext80 b, std::uint16_t control) {
    ReferenceResult<int> r;
    std::uint16_t status = 0;
    std::uint8_t below = 0;
    std::uint8_t equal = 0;
    std::uint8_t unordered = 0;
    asm volatile(
        "fnclex\n\tfldcw %[cw]\n\t"
        "fldt %[b]\n\tfldt %[a]\n\tfcomip %%st(1), %%st\n\tfstp %%st(0)\n\t"
        "setb %[below]\n\tsetz %[equal]\n\tsetp %[unordered]\n\t"
        "fnstsw %[sw]"
        : [sw] "=m"(status), [below] "=q"(below), [equal] "=q"(equal), [unordered] "=q"(unordered)
        : [a] "m"(a), [b] "m"(b), [cw] "m"(control)
        : "cc");
    r.value = unordered ? 2 : below ? -1 : equal ? 0 : 1;
    r.flags = static_cast<std::uint8_t>(status & 0x3F);
    return r;
  }
};

// Keeps the x87 control word in force at construction and gives it back at destruction.
class X87ControlScope {
 public:
  X87ControlScope() { asm volatile("fnstcw %0" : "=m"(saved_)); }
  ~X87ControlScope() { asm volatile("fnclex\n\tfldcw %0" : : "m"(saved_)); }
  X87ControlScope(const X87ControlScope&) = delete;
  X87ControlScope& operator=(const X87ControlScope&) = delete;

 private:
  std::uint16_t saved_ = 0;
};

}  // namespace arithmetic::testing
