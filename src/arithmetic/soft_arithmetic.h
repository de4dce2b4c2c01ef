// The software arithmetic path: every operation through the emulation of the x87, under the run's
// control word, with the unmasked exceptions reported through a trap function. Its divisions are
// the correct ones, or those of the first Pentiums' flawed divider (soft::flawedDiv).
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "arithmetic/ext80.h"
#include "arithmetic/soft.h"
#include "arithmetic/soft_fast.h"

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

  explicit SoftArithmeticWith(Trap trap) : ctx_{{kRunControlWord, 0}, trap} {}

  // The operations' common cases raise no unmasked exception; the flags are looked at after
  // the others alone (Run::settle).
  [[gnu::always_inline]] Real load(float a) { return soft::fast::load<float, Real, Run>(a, ctx_); }
  // A double is read from memory as an integer: it is only ever taken apart as bits.
  [[gnu::always_inline]] Real load(const double& a) {
    return soft::fast::load<double, Real, Run>(std::bit_cast<double>(bitsOf(a)), ctx_);
  }
  Real load(std::int32_t a) { return soft::unpacked(soft::fromInt32(a)); }

  [[gnu::always_inline]] Real add(Real a, float b) { return soft::fast::add<float, Run>(a, b, ctx_); }
  [[gnu::always_inline]] Real add(Real a, double b) { return soft::fast::add<double, Run>(a, b, ctx_); }
  [[gnu::always_inline]] Real sub(Real a, float b) { return soft::fast::sub<float, Run>(a, b, ctx_); }
  [[gnu::always_inline]] Real sub(Real a, double b) { return soft::fast::sub<double, Run>(a, b, ctx_); }
  [[gnu::always_inline]] Real mul(Real a, float b) { return soft::fast::mul<float, Run>(a, b, ctx_); }
  [[gnu::always_inline]] Real mul(Real a, double b) { return soft::fast::mul<double, Run>(a, b, ctx_); }
  [[gnu::always_inline]] Real div(Real a, float b) { return divide(a, b); }
  [[gnu::always_inline]] Real div(Real a, double b) { return divide(a, b); }

  [[gnu::always_inline]] float storeSingle(Real a) { return soft::fast::toSingle<Run>(a, ctx_); }
  [[gnu::always_inline]] double storeDouble(Real a) { return soft::fast::toDouble<Run>(a, ctx_); }
  [[gnu::always_inline]] void store(Real a, float& to) { to = storeSingle(a); }
  [[gnu::always_inline]] void store(Real a, double& to) { to = storeDouble(a); }
  // a rounded and stored in `to`; returns load(to).
  [[gnu::always_inline]] Real storeAndReload(Real a, float& to) { return load(to = storeSingle(a)); }
  [[gnu::always_inline]] Real storeAndReload(Real a, double& to) { return load(to = storeDouble(a)); }

  // -1, 0, 1, or kUnordered when a or b is a NaN (an invalid operation).
  [[gnu::always_inline]] int compare(Real a, Real b) { return soft::fast::compare<Run>(a, b, ctx_); }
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
    // With normal operands (the test's own) the dividend goes to the division unpacked, and the
    // divisor, taken apart once, to the division and the multiplication both.
    const auto dividend = std::bit_cast<double>(bitsAfresh(x));
    const auto divisor = std::bit_cast<double>(bitsAfresh(y));
    soft::internal::Normal a;
    soft::internal::Normal b;
    if (kDivider == Divider::Correct && soft::internal::normalOf(dividend, a) && soft::internal::normalOf(divisor, b)) [[likely]] {
      using soft::internal::UnpackedForm;
      const Real quotient =
          soft::internal::divideFinite<Run, UnpackedForm>(a.sign != b.sign, a.exp, a.sig, b.exp, b.sig, ctx_);
      soft::internal::Normal q;
      if (soft::internal::normalOf(quotient, q)) [[likely]] {
        product = storeDouble(
            soft::internal::multiplyFinite<Run, UnpackedForm>(q.sign != b.sign, q.exp, q.sig, b.exp, b.sig, ctx_));
        return;
      }
      product = storeDouble(mul(quotient, divisor));
      return;
    }
    product = storeDouble(mul(div(load(dividend), divisor), readAfresh(y)));
  }

  // The control word and the flags raised so far.
  const Context& context() const { return ctx_; }

 private:
  // The exceptions that the run's control word does not mask.
  static constexpr std::uint8_t kUnmasked = ~kRunControlWord & 0x3F;

  // The path's context: the run's control word, always, and the trap.
  struct RunContext : Context {
    Trap trap;
  };
  // Reports the unmasked exceptions raised, with the flags cleared first.
  [[gnu::cold, gnu::noinline]] static void raise(RunContext& ctx) {
    const std::uint8_t raised = ctx.unmaskedRaised();
    ctx.flags = 0;
    ctx.trap(raised);
  }
  static void check(RunContext& ctx) {
    if ((ctx.flags & kUnmasked) != 0) [[unlikely]] raise(ctx);
  }
  // The fast paths under the run's control word, which is ctx_'s; what they leave to the
  // out-of-line functions is followed by the look at the flags. Only ever given ctx_.
  struct Run {
    static constexpr std::uint16_t of(const Context&) { return kRunControlWord; }
    static void settle(Context& ctx) { check(static_cast<RunContext&>(ctx)); }
  };

  static double readAfresh(const double& v) { return *static_cast<const volatile double*>(&v); }
  // The bits of the double at `v`, loaded straight into an integer register, as the operations
  // take them apart: a load as a double would take them through a floating-point register first,
  // which makes the pass's chain from its loads to its compare longer.
  using AliasedBits [[gnu::may_alias]] = std::uint64_t;
  static std::uint64_t bitsOf(const double& v) { return *reinterpret_cast<const AliasedBits*>(&v); }
  static std::uint64_t bitsAfresh(const double& v) { return *reinterpret_cast<const volatile AliasedBits*>(&v); }

  // a / b by the run's divider.
  template <typename B>
  [[gnu::always_inline]] Real divide(Real a, B b) {
    if constexpr (kDivider == Divider::Flawed) {
      const Ext80 z = soft::flawedDiv(soft::packed(a), b, ctx_);
      check(ctx_);
      return soft::unpacked(z);
    } else {
      return soft::fast::div<B, Run>(a, b, ctx_);
    }
  }

  // Runs `operation` (a function of soft.h or soft_fast.h) on `args` and the path's context; an
  // unmasked exception it raised is reported.
  template <auto operation, typename... Args>
  [[gnu::always_inline]] auto run(Args... args) -> decltype(operation(args..., std::declval<Context&>())) {
    const auto result = operation(args..., ctx_);
    check(ctx_);
    return result;
  }

  RunContext ctx_;
};

using SoftArithmetic = SoftArithmeticWith<Divider::Correct>;
using FlawedSoftArithmetic = SoftArithmeticWith<Divider::Flawed>;

}  // namespace console::fp
