// The software arithmetic path: every operation through the emulation of the x87, under the run's
// control word, with the unmasked exceptions reported through a trap function.
#pragma once

#include <cstdint>
#include <utility>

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

  explicit SoftArithmetic(Trap trap) : trap_(trap) {}

  [[gnu::always_inline]] Real load(float a) { return run<soft::fast::load<float>>(a); }
  [[gnu::always_inline]] Real load(double a) { return run<soft::fast::load<double>>(a); }
  Real load(std::int32_t a) { return soft::fromInt32(a); }

  [[gnu::always_inline]] Real add(Real a, float b) { return run<soft::fast::add<float>>(a, b); }
  [[gnu::always_inline]] Real add(Real a, double b) { return run<soft::fast::add<double>>(a, b); }
  [[gnu::always_inline]] Real sub(Real a, float b) { return run<soft::fast::sub<float>>(a, b); }
  [[gnu::always_inline]] Real sub(Real a, double b) { return run<soft::fast::sub<double>>(a, b); }
  [[gnu::always_inline]] Real mul(Real a, float b) { return run<soft::fast::mul<float>>(a, b); }
  [[gnu::always_inline]] Real mul(Real a, double b) { return run<soft::fast::mul<double>>(a, b); }
  [[gnu::always_inline]] Real div(Real a, float b) { return run<soft::fast::div<float>>(a, b); }
  [[gnu::always_inline]] Real div(Real a, double b) { return run<soft::fast::div<double>>(a, b); }

  [[gnu::always_inline]] float storeSingle(Real a) { return run<soft::fast::toSingle>(a); }
  [[gnu::always_inline]] double storeDouble(Real a) { return run<soft::fast::toDouble>(a); }
  // a rounded and stored in `to`; returns load(to), which is a itself when the store lost nothing.
  [[gnu::always_inline]] Real storeAndReload(Real a, float& to) {
    to = storeSingle(a);
    if (soft::internal::storesExactly<23, 127>(a)) [[likely]] return a;
    return load(to);
  }
  [[gnu::always_inline]] Real storeAndReload(Real a, double& to) {
    to = storeDouble(a);
    if (soft::internal::storesExactly<52, 1023>(a)) [[likely]] return a;
    return load(to);
  }

  // <0, 0 or >0; a NaN is an invalid operation.
  [[gnu::always_inline]] int compare(Real a, Real b) { return run<soft::fast::compare>(a, b); }
  // To nearest, ties to even; outside -32768..32767 is an invalid operation.
  std::int16_t roundToInteger(Real a) { return run<soft::roundToInteger>(a); }
  // To a whole number with `mode` for this one operation.
  Real roundToWhole(Real a, Rounding mode) { return run<soft::roundToWhole>(a, mode); }

  // The test's (x / y) * y, rounded to double; x and y are read afresh on every call.
  [[gnu::always_inline]] double quotientProduct(const double& x, const double& y) {
    const Real quotient = div(load(readAfresh(x)), readAfresh(y));
    return storeDouble(mul(quotient, readAfresh(y)));
  }
  [[gnu::always_inline]] void quotientProduct(const double& x, const double& y, double& product) {
    product = quotientProduct(x, y);
  }

  // The control word and the flags raised so far.
  Context context() const { return {kRunControlWord, flags_}; }

 private:
  static double readAfresh(const double& v) { return *static_cast<const volatile double*>(&v); }

  // Runs `operation` (a function of soft.h or soft_fast.h) on `args` and a context of the run's
  // control word and the flags raised so far. The control word is a constant here, so that the
  // compiler settles every test of it; and as no unmasked flag outlives the operation that raised
  // it (raise clears them), only an operation that changed the flags needs a look at them.
  template <auto operation, typename... Args>
  [[gnu::always_inline]] auto run(Args... args) -> decltype(operation(args..., std::declval<Context&>())) {
    Context ctx{kRunControlWord, flags_};
    const auto result = operation(args..., ctx);
    if (ctx.flags != flags_) [[unlikely]] noteFlags(ctx.flags);
    return result;
  }
  // Keeps the flags; an unmasked one is reported.
  [[gnu::cold, gnu::noinline]] void noteFlags(std::uint8_t flags) {
    flags_ = flags;
    if (context().unmaskedRaised() != 0) raise();
  }
  // Reports the first unmasked exception in the x87's priority: invalid, zero-divide, overflow.
  [[gnu::cold, gnu::noinline]] void raise() {
    const std::uint8_t raised = context().unmaskedRaised();
    flags_ = 0;
    const bool zeroDivide = !(raised & kInvalid) && (raised & kZeroDivide);
    trap_(zeroDivide ? kErrorDivisionByZero : kErrorOverflow);
  }

  std::uint8_t flags_ = 0;  // the exception flags raised so far, none of them unmasked
  Trap trap_;
};

}  // namespace console::fp
