// The software arithmetic path: every operation through the emulation of the x87, under the run's
// control word, with the unmasked exceptions reported through a trap function.
#pragma once

#include <cstdint>

#include "console/fp/ext80.h"
#include "console/fp/soft.h"
#include "console/fp/soft_fast.h"

namespace console::fp {

class SoftArithmetic {
 public:
  using Real = Ext80;
  // Called with the run-time error number (6 "Overflow" for an invalid operation or an overflow,
  // 11 "Division by zero") when an operation raises an unmasked exception; it is not meant to
  // return. Should it return, the operation's masked result is used and the flags are cleared.
  using Trap = void (*)(int errorCode);

  explicit SoftArithmetic(Trap trap, std::uint16_t controlWord = kRunControlWord)
      : ctx_{controlWord, 0}, unmasked_(Context{controlWord, 0x3F}.unmaskedRaised()), trap_(trap) {}

  [[gnu::always_inline]] Real load(float a) { return checked(soft::fast::load(a, ctx_)); }
  [[gnu::always_inline]] Real load(double a) { return checked(soft::fast::load(a, ctx_)); }
  Real load(std::int32_t a) { return soft::fromInt32(a); }

  [[gnu::always_inline]] Real add(Real a, float b) { return checked(soft::fast::add(a, b, ctx_)); }
  [[gnu::always_inline]] Real add(Real a, double b) { return checked(soft::fast::add(a, b, ctx_)); }
  [[gnu::always_inline]] Real sub(Real a, float b) { return checked(soft::fast::add(a, b, ctx_, true)); }
  [[gnu::always_inline]] Real sub(Real a, double b) { return checked(soft::fast::add(a, b, ctx_, true)); }
  [[gnu::always_inline]] Real mul(Real a, float b) { return checked(soft::fast::mul(a, b, ctx_)); }
  [[gnu::always_inline]] Real mul(Real a, double b) { return checked(soft::fast::mul(a, b, ctx_)); }
  [[gnu::always_inline]] Real div(Real a, float b) { return checked(soft::fast::div(a, b, ctx_)); }
  [[gnu::always_inline]] Real div(Real a, double b) { return checked(soft::fast::div(a, b, ctx_)); }

  [[gnu::always_inline]] float storeSingle(Real a) { return checked(soft::fast::toSingle(a, ctx_)); }
  [[gnu::always_inline]] double storeDouble(Real a) { return checked(soft::fast::toDouble(a, ctx_)); }
  // a rounded and stored in `to`; returns load(to).
  [[gnu::always_inline]] Real storeAndReload(Real a, float& to) { return load(to = storeSingle(a)); }
  [[gnu::always_inline]] Real storeAndReload(Real a, double& to) { return load(to = storeDouble(a)); }

  // <0, 0 or >0; a NaN is an invalid operation.
  [[gnu::always_inline]] int compare(Real a, Real b) { return checked(soft::fast::compare(a, b, ctx_)); }
  // To nearest, ties to even; outside -32768..32767 is an invalid operation.
  std::int16_t roundToInteger(Real a) { return checked(soft::roundToInteger(a, ctx_)); }
  // To a whole number with `mode` for this one operation.
  Real roundToWhole(Real a, Rounding mode) { return checked(soft::roundToWhole(a, mode, ctx_)); }

  // The test's (x / y) * y, rounded to double; x and y are read afresh on every call.
  [[gnu::always_inline]] double quotientProduct(const double& x, const double& y) {
    const Real quotient = div(load(readAfresh(x)), readAfresh(y));
    return storeDouble(mul(quotient, readAfresh(y)));
  }
  [[gnu::always_inline]] void quotientProduct(const double& x, const double& y, double& product) {
    product = quotientProduct(x, y);
  }

  // The control word and the flags raised so far.
  const Context& context() const { return ctx_; }

 private:
  static double readAfresh(const double& v) { return *static_cast<const volatile double*>(&v); }

  template <typename T>
  [[gnu::always_inline]] T checked(T result) {
    if ((ctx_.flags & unmasked_) != 0) [[unlikely]] raise();
    return result;
  }
  // Reports the first unmasked exception in the x87's priority: invalid, zero-divide, overflow.
  [[gnu::cold, gnu::noinline]] void raise() {
    const std::uint8_t raised = ctx_.unmaskedRaised();
    ctx_.flags = 0;
    const bool zeroDivide = !(raised & kInvalid) && (raised & kZeroDivide);
    trap_(zeroDivide ? kErrorDivisionByZero : kErrorOverflow);
  }

  Context ctx_;
  std::uint8_t unmasked_;  // the exceptions that the control word does not mask; it never changes
  Trap trap_;
};

}  // namespace console::fp
