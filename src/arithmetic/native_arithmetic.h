// The hardware arithmetic path on processors without an x87: the processor's own double unit,
// 53-bit working precision. An empty asm on each result keeps the compiler from folding the
// operations together or moving them out of a loop.
#pragma once

#include <fenv.h>

#include <cmath>
#include <cstdint>

#include "arithmetic/ext80.h"

namespace arithmetic {

class NativeArithmetic {
 public:
  using Real = double;

  Real load(float a) { return opaque(static_cast<double>(a)); }
  Real load(double a) { return opaque(a); }
  Real load(std::int32_t a) { return opaque(static_cast<double>(a)); }

  Real add(Real a, float b) { return opaque(a + static_cast<double>(b)); }
  Real add(Real a, double b) { return opaque(a + b); }
  Real sub(Real a, float b) { return opaque(a - static_cast<double>(b)); }
  Real sub(Real a, double b) { return opaque(a - b); }
  Real mul(Real a, float b) { return opaque(a * static_cast<double>(b)); }
  Real mul(Real a, double b) { return opaque(a * b); }
  Real div(Real a, float b) { return opaque(a / static_cast<double>(b)); }
  Real div(Real a, double b) { return opaque(a / b); }

  float storeSingle(Real a) { return opaque(static_cast<float>(a)); }
  double storeDouble(Real a) { return opaque(a); }
  void store(Real a, float& to) { to = storeSingle(a); }
  void store(Real a, double& to) { to = storeDouble(a); }
  // a rounded and stored in `to`; returns load(to).
  Real storeAndReload(Real a, float& to) { return load(to = storeSingle(a)); }
  Real storeAndReload(Real a, double& to) { return load(to = storeDouble(a)); }

  // -1, 0, 1, or kUnordered when a or b is a NaN (an invalid operation, as on the x87).
  int compare(Real a, Real b) {
    if (std::isunordered(a, b)) [[unlikely]] {
      std::feraiseexcept(FE_INVALID);
      return kUnordered;
    }
    return a < b ? -1 : a > b ? 1 : 0;
  }

  // To nearest, ties to even (the rounding in force); outside -32768..32767 is raised as an
  // invalid operation.
  std::int16_t roundToInteger(Real a) {
    const double whole = std::nearbyint(opaque(a));
    if (!(whole >= -32768.0 && whole <= 32767.0)) {
      std::feraiseexcept(FE_INVALID);
      return -32768;
    }
    return static_cast<std::int16_t>(whole);
  }

  // To a whole number with `mode` for this one operation.
  Real roundToWhole(Real a, Rounding mode) {
    static constexpr int kModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const int saved = std::fegetround();
    std::fesetround(kModes[static_cast<int>(mode)]);
    const double z = std::nearbyint(opaque(a));
    std::fesetround(saved);
    return opaque(z);
  }

  // The test's (x / y) * y at double precision, x and y read from memory on every call.
  double quotientProduct(const double& x, const double& y) {
    const double quotient = opaque(readAfresh(x) / readAfresh(y));
    return opaque(quotient * readAfresh(y));
  }
  void quotientProduct(const double& x, const double& y, double& product) {
    product = quotientProduct(x, y);
  }

  // Clears the pending exceptions and enables the invalid, divide-by-zero and overflow traps
  // where the processor can trap; returns the traps that were enabled.
  static std::uint16_t start() {
    const int found = fegetexcept();
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    return static_cast<std::uint16_t>(found < 0 ? 0 : found);
  }

  // Clears the pending exceptions and gives back the traps `saved`.
  static void stop(std::uint16_t saved) {
    std::feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(saved);
  }

 private:
  template <typename T>
  static T opaque(T v) {
    asm volatile("" : "+m"(v));
    return v;
  }
  static double readAfresh(const double& v) { return *static_cast<const volatile double*>(&v); }
};

}  // namespace arithmetic
