// The software arithmetic path: every operation through the emulation of the x87, under the run's
// control word, with the unmasked exceptions reported through a trap function. Its divisions are
// the correct ones, or those of the first Pentiums' flawed divider (soft::flawedDiv).
#pragma once

#include <cstdint>
#include <utility>

#include "console/fp/ext80.h"
#include "console/fp/soft.h"
#include "console/fp/soft_fast.h"

namespace console::fp {

// Which divider the software path's divisions come from, fixed for the whole run.
enum class Divider : std::uint8_t {
  None = 0,  // not chosen
  Correct,   // the correctly rounded division of the x87
  Flawed,    // the first Pentiums' flawed divider, as soft::flawedDiv models it
};

template <Divider kDivider>
class SoftArithmeticWith {
 public:
  // An extended value, its fields kept apart between the operations (soft::unpacked and
  // soft::packed convert to and from the Ext80 of the emulation's own interface).
  using Real = soft::Unpacked;
  // Called with the unmasked exceptions (flag:: bits, never 0) when an operation raises any; it
  // is not meant to return. Should it return, the operation's masked result is used and the
  // flags are cleared.
  using Trap = void (*)(std::uint8_t exceptions);

  explicit SoftArithmeticWith(Trap trap) : trap_(trap) {}

  // A normal operand loads as it is and raises nothing: no look at the flags then.
  [[gnu::always_inline]] Real load(float a) {
    Real z;
    return soft::fast::loadNormal(a, z) ? z : run<soft::fast::load<float, Real>>(a);
  }
  [[gnu::always_inline]] Real load(double a) {
    Real z;
    return soft::fast::loadNormal(a, z) ? z : run<soft::fast::load<double, Real>>(a);
  }
  Real load(std::int32_t a) { return soft::unpacked(soft::fromInt32(a)); }

  [[gnu::always_inline]] Real add(Real a, float b) { return run<soft::fast::add<float, Run, Real>>(a, b); }
  [[gnu::always_inline]] Real add(Real a, double b) { return run<soft::fast::add<double, Run, Real>>(a, b); }
  [[gnu::always_inline]] Real sub(Real a, float b) { return run<soft::fast::sub<float, Run, Real>>(a, b); }
  [[gnu::always_inline]] Real sub(Real a, double b) { return run<soft::fast::sub<double, Run, Real>>(a, b); }
  [[gnu::always_inline]] Real mul(Real a, float b) { return run<soft::fast::mul<float, Run, Real>>(a, b); }
  [[gnu::always_inline]] Real mul(Real a, double b) { return run<soft::fast::mul<double, Run, Real>>(a, b); }
  [[gnu::always_inline]] Real div(Real a, float b) { return run<divide<float>>(a, b); }
  [[gnu::always_inline]] Real div(Real a, double b) { return run<divide<double>>(a, b); }

  [[gnu::always_inline]] float storeSingle(Real a) { return run<soft::fast::toSingle<Run, Real>>(a); }
  [[gnu::always_inline]] double storeDouble(Real a) { return run<soft::fast::toDouble<Run, Real>>(a); }
  [[gnu::always_inline]] void store(Real a, float& to) { to = storeSingle(a); }
  [[gnu::always_inline]] void store(Real a, double& to) { to = storeDouble(a); }
  // a rounded and stored in `to`; returns load(to).
  [[gnu::always_inline]] Real storeAndReload(Real a, float& to) { return load(to = storeSingle(a)); }
  [[gnu::always_inline]] Real storeAndReload(Real a, double& to) { return load(to = storeDouble(a)); }

  // -1, 0, 1, or kUnordered when a or b is a NaN (an invalid operation).
  [[gnu::always_inline]] int compare(Real a, Real b) { return run<soft::fast::compare<Real>>(a, b); }
  // To nearest, ties to even; outside -32768..32767 is an invalid operation.
  std::int16_t roundToInteger(Real a) { return run<soft::roundToInteger>(soft::packed(a)); }
  // To a whole number with `mode` for this one operation.
  Real roundToWhole(Real a, Rounding mode) { return soft::unpacked(run<soft::roundToWhole>(soft::packed(a), mode)); }

  // The test's (x / y) * y, rounded to double; x and y are read afresh on every call.
  [[gnu::always_inline]] double quotientProduct(const double& x, const double& y) {
    const Real quotient = div(load(readAfresh(x)), readAfresh(y));
    return storeDouble(mul(quotient, readAfresh(y)));
  }
  [[gnu::always_inline]] void quotientProduct(const double& x, const double& y, double& product) {
    // With normal operands (the test's own) the dividend goes to the division unpacked.
    const double dividend = readAfresh(x);
    const double divisor = readAfresh(y);
    soft::internal::Normal a;
    soft::internal::Normal b;
    if (kDivider == Divider::Correct && soft::internal::normalOf(dividend, a) && soft::internal::normalOf(divisor, b)) [[likely]] {
      const Real quotient = run<soft::internal::divideFinite<Run, soft::internal::UnpackedForm>>(
          a.sign != b.sign, a.exp, a.sig, b.exp, b.sig);
      product = storeDouble(mul(quotient, readAfresh(y)));
      return;
    }
    product = storeDouble(mul(div(load(dividend), divisor), readAfresh(y)));
  }

  // The control word and the flags raised so far.
  const Context& context() const { return ctx_; }

 private:
  using Run = soft::RunControl;  // the fast paths under the run's control word, which is ctx_'s
  // The exceptions that the run's control word does not mask.
  static constexpr std::uint8_t kUnmasked = ~kRunControlWord & 0x3F;

  static double readAfresh(const double& v) { return *static_cast<const volatile double*>(&v); }

  // a / b by the run's divider.
  template <typename B>
  [[gnu::always_inline]] static Real divide(Real a, B b, Context& ctx) {
    if constexpr (kDivider == Divider::Flawed) {
      return soft::unpacked(soft::flawedDiv(soft::packed(a), b, ctx));
    } else {
      return soft::fast::div<B, Run>(a, b, ctx);
    }
  }

  // Runs `operation` (a function of soft.h or soft_fast.h) on `args` and the path's context; an
  // unmasked exception it raised is reported.
  template <auto operation, typename... Args>
  [[gnu::always_inline]] auto run(Args... args) -> decltype(operation(args..., std::declval<Context&>())) {
    const auto result = operation(args..., ctx_);
    if ((ctx_.flags & kUnmasked) != 0) [[unlikely]] raise();
    return result;
  }
  // Reports the unmasked exceptions raised, with the flags cleared first.
  [[gnu::cold, gnu::noinline]] void raise() {
    const std::uint8_t raised = ctx_.unmaskedRaised();
    ctx_.flags = 0;
    trap_(raised);
  }

  Context ctx_{kRunControlWord, 0};  // the run's control word, always
  Trap trap_;
};

using SoftArithmetic = SoftArithmeticWith<Divider::Correct>;
using FlawedSoftArithmetic = SoftArithmeticWith<Divider::Flawed>;

}  // namespace console::fp
