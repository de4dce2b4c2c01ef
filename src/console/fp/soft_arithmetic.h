// The software arithmetic path: every operation through the emulation of the x87, under the run's
// control word, with the unmasked exceptions reported through a trap function.
#pragma once

#include <cstdint>

#include "console/fp/ext80.h"
#include "console/fp/soft.h"

namespace console::fp {

class SoftArithmetic {
 public:
  using Real = Ext80;
  // Called with the run-time error number (6 "Overflow" for an invalid operation or an overflow,
  // 11 "Division by zero") when an operation raises an unmasked exception; it is not meant to
  // return. Should it return, the operation's masked result is used and the flags are cleared.
  using Trap = void (*)(int errorCode);

  explicit SoftArithmetic(Trap trap, std::uint16_t controlWord = kRunControlWord)
      : ctx_{controlWord, 0}, trap_(trap) {}

  Real load(float a) { return checked(soft::fromSingle(a, ctx_)); }
  Real load(double a) { return checked(soft::fromDouble(a, ctx_)); }
  Real load(std::int32_t a) { return soft::fromInt32(a); }

  Real add(Real a, float b) { return checked(soft::add(a, b, ctx_)); }
  Real add(Real a, double b) { return checked(soft::add(a, b, ctx_)); }
  Real sub(Real a, float b) { return checked(soft::sub(a, b, ctx_)); }
  Real sub(Real a, double b) { return checked(soft::sub(a, b, ctx_)); }
  Real mul(Real a, float b) { return checked(soft::mul(a, b, ctx_)); }
  Real mul(Real a, double b) { return checked(soft::mul(a, b, ctx_)); }
  Real div(Real a, float b) { return checked(soft::div(a, b, ctx_)); }
  Real div(Real a, double b) { return checked(soft::div(a, b, ctx_)); }

  float storeSingle(Real a) { return checked(soft::toSingle(a, ctx_)); }
  double storeDouble(Real a) { return checked(soft::toDouble(a, ctx_)); }
  // a rounded and stored in `to`; returns load(to).
  Real storeAndReload(Real a, float& to) { return load(to = storeSingle(a)); }
  Real storeAndReload(Real a, double& to) { return load(to = storeDouble(a)); }

  // <0, 0 or >0; a NaN is an invalid operation.
  int compare(Real a, Real b) { return checked(soft::compare(a, b, ctx_)); }
  // To nearest, ties to even; outside -32768..32767 is an invalid operation.
  std::int16_t roundToInteger(Real a) { return checked(soft::roundToInteger(a, ctx_)); }
  // To a whole number with `mode` for this one operation.
  Real roundToWhole(Real a, Rounding mode) { return checked(soft::roundToWhole(a, mode, ctx_)); }

  // The test's (x / y) * y, rounded to double; x and y are read afresh on every call.
  double quotientProduct(const double& x, const double& y) {
    const Real quotient = div(load(readAfresh(x)), readAfresh(y));
    return storeDouble(mul(quotient, readAfresh(y)));
  }
  void quotientProduct(const double& x, const double& y, double& product) {
    product = quotientProduct(x, y);
  }

  // The control word and the flags raised so far.
  const Context& context() const { return ctx_; }

 private:
  static double readAfresh(const double& v) { return *static_cast<const volatile double*>(&v); }

  template <typename T>
  T checked(T result) {
    if (ctx_.unmaskedRaised() != 0) [[unlikely]] raise();
    return result;
  }
  // Reports the first unmasked exception in the x87's priority: invalid, zero-divide, overflow.
  void raise() {
    const std::uint8_t raised = ctx_.unmaskedRaised();
    ctx_.flags = 0;
    const bool zeroDivide = !(raised & kInvalid) && (raised & kZeroDivide);
    trap_(zeroDivide ? kErrorDivisionByZero : kErrorOverflow);
  }

  Context ctx_;
  Trap trap_;
};

}  // namespace console::fp
