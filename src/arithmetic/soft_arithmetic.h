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

namespace arithmetic {

// Which divider the software path's divisions come from, fixed for the whole run.
enum class Divider : std::uint8_t {
  None = 0,  // not chosen
  Correct,   // the correctly rounded division of the x87
  Flawed,    // the first Pentiums' flawed divider, as soft::flawedDiv models it
};

template <Divider kDivider>
class SoftArithmeticWith {
  // The bits of a float or a double operand, as the operations take them.
  using SingleBits = soft::internal::SingleBits;
  using DoubleBits = soft::internal::DoubleBits;

 public:
  // An extended value, its fields kept apart between the operations (soft::unpacked and
  // soft::packed convert to and from the Ext80 of the emulation's own interface).
  using Real = soft::Unpacked;
  // Called with its context and the unmasked exceptions (flag:: bits, never 0) when an operation
  // raises any; it is not meant to return. Should it return, the operation's masked result is
  // used and the flags are cleared.
  struct Trap {
    void (*report)(void* context, std::uint8_t exceptions);
    void* context = nullptr;
  };

  explicit SoftArithmeticWith(Trap trap) : ctx_{{kRunControlWord, 0}, trap} {}

  // The operations' common cases raise no unmasked exception; the flags are looked at after
  // the others alone (Run::settle). A float or double operand is read from its memory as an
  // integer (operandOf) and goes on as those bits: copied as a floating-point value it could pass
  // through the x87, whose load quietens a signalling NaN.
  [[gnu::always_inline]] Real load(const float& a) {
    return soft::fast::load<SingleBits, Real, Run>(operandOf(a), ctx_);
  }
  [[gnu::always_inline]] Real load(const double& a) {
    return soft::fast::load<DoubleBits, Real, Run>(operandOf(a), ctx_);
  }
  Real load(std::int32_t a) { return soft::unpacked(soft::fromInt32(a)); }

  template <soft::internal::Ieee T>
  [[gnu::always_inline]] Real add(Real a, const T& b) {
    return soft::fast::add<soft::internal::IeeeBits<T>, Run>(a, operandOf(b), ctx_);
  }
  template <soft::internal::Ieee T>
  [[gnu::always_inline]] Real sub(Real a, const T& b) {
    return soft::fast::sub<soft::internal::IeeeBits<T>, Run>(a, operandOf(b), ctx_);
  }
  template <soft::internal::Ieee T>
  [[gnu::always_inline]] Real mul(Real a, const T& b) {
    return soft::fast::mul<soft::internal::IeeeBits<T>, Run>(a, operandOf(b), ctx_);
  }
  template <soft::internal::Ieee T>
  [[gnu::always_inline]] Real div(Real a, const T& b) {
    return divide(a, operandOf(b));
  }

  [[gnu::always_inline]] float storeSingle(Real a) { return soft::fast::toSingle<Run>(a, ctx_); }
  [[gnu::always_inline]] double storeDouble(Real a) { return soft::fast::toDouble<Run>(a, ctx_); }
  [[gnu::always_inline]] void store(Real a, float& to) { to = storeSingle(a); }
  [[gnu::always_inline]] void store(Real a, double& to) { to = storeDouble(a); }
  // a rounded and stored in `to`; returns load(to).
  [[gnu::always_inline]] Real storeAndReload(Real a, float& to) {
    return load(to = storeSingle(a));
  }
  [[gnu::always_inline]] Real storeAndReload(Real a, double& to) {
    return load(to = storeDouble(a));
  }

  // -1, 0, 1, or kUnordered when a or b is a NaN (an invalid operation).
  [[gnu::always_inline]] int compare(Real a, Real b) {
    return soft::fast::compare<Run>(a, b, ctx_);
  }
  // To nearest, ties to even; outside -32768..32767 is an invalid operation.
  std::int16_t roundToInteger(Real a) { return run<soft::roundToInteger>(soft::packed(a)); }
  // To a whole number with `mode` for this one operation.
  Real roundToWhole(Real a, Rounding mode) {
    return soft::unpacked(run<soft::roundToWhole>(soft::packed(a), mode));
  }

  // The test's (x / y) * y, rounded to double; x and y are read afresh on every call.
  [[gnu::always_inline]] double quotientProduct(const double& x, const double& y) {
    const Real quotient = divide(loadBits(afresh(x)), afresh(y));
    return storeDouble(multiply(quotient, afresh(y)));
  }
  [[gnu::always_inline]] void quotientProduct(const double& x, const double& y, double& product) {
    // With normal operands (the test's own) the dividend goes to the division unpacked, and the
    // divisor, taken apart once, to the division and the multiplication both.
    const DoubleBits dividend = afresh(x);
    const DoubleBits divisor = afresh(y);
    soft::internal::Normal a;
    soft::internal::Normal b;
    if (kDivider == Divider::Correct && soft::internal::normalOf(dividend, a) &&
        soft::internal::normalOf(divisor, b)) [[likely]] {
      using soft::internal::UnpackedForm;
      const Real quotient = soft::internal::divideFinite<Run, UnpackedForm>(
          a.sign != b.sign, a.exp, a.sig, b.exp, b.sig, ctx_);
      soft::internal::Normal q;
      if (soft::internal::normalOf(quotient, q)) [[likely]] {
        product = storeDouble(soft::internal::multiplyFinite<Run, UnpackedForm>(
            q.sign != b.sign, q.exp, q.sig, b.exp, b.sig, ctx_));
        return;
      }
      product = storeDouble(multiply(quotient, divisor));
      return;
    }
    product = storeDouble(multiply(divide(loadBits(dividend), divisor), afresh(y)));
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
    ctx.trap.report(ctx.trap.context, raised);
  }
  static void check(RunContext& ctx) {
    if ((ctx.flags & kUnmasked) != 0) [[unlikely]]
      raise(ctx);
  }
  // The fast paths under the run's control word, which is ctx_'s; what they leave to the
  // out-of-line functions is followed by the look at the flags. Only ever given ctx_.
  struct Run {
    static constexpr std::uint16_t of(const Context&) { return kRunControlWord; }
    static void settle(Context& ctx) { check(static_cast<RunContext&>(ctx)); }
  };

  template <soft::internal::Ieee T>
  [[gnu::always_inline]] static soft::internal::IeeeBits<T> operandOf(const T& x) {
    return soft::internal::operandOf(x);
  }
  // The bits of the double at `v` read afresh, straight into integer registers, as the operations
  // take them apart: a load as a double would take them through a floating-point register first,
  // which makes the pass's chain from its loads to its compare longer.
  using AliasedBits [[gnu::may_alias]] = std::uint64_t;
  static DoubleBits afresh(const double& v) {
    return {*reinterpret_cast<const volatile AliasedBits*>(&v)};
  }

  [[gnu::always_inline]] Real loadBits(DoubleBits a) {
    return soft::fast::load<DoubleBits, Real, Run>(a, ctx_);
  }
  template <typename B>
  [[gnu::always_inline]] Real multiply(Real a, B b) {
    return soft::fast::mul<B, Run>(a, b, ctx_);
  }

  // a / b by the run's divider.
  template <typename B>
  [[gnu::always_inline]] Real divide(Real a, B b) {
    if constexpr (kDivider == Divider::Flawed) {
      const Ext80 z = soft::internal::flawedDivide(soft::packed(a), b, ctx_);
      check(ctx_);
      return soft::unpacked(z);
    } else {
      return soft::fast::div<B, Run>(a, b, ctx_);
    }
  }

  // Runs `operation` (a function of soft.h or soft_fast.h) on `args` and the path's context; an
  // unmasked exception it raised is reported.
  template <auto operation, typename... Args>
  [[gnu::always_inline]] auto run(Args... args)
      -> decltype(operation(args..., std::declval<Context&>())) {
    const auto result = operation(args..., ctx_);
    check(ctx_);
    return result;
  }

  RunContext ctx_;
};

using SoftArithmetic = SoftArithmeticWith<Divider::Correct>;
using FlawedSoftArithmetic = SoftArithmeticWith<Divider::Flawed>;

}  // namespace arithmetic
