// The program's arithmetic paths behind one interface, chosen once at start-up: the code that
// uses them is a template on the path and gets the path object by reference, so that no pass goes
// through a per-operation dispatch.
//
// Every path has a working value type Real and these operations, each following the run's
// control word (64-bit precision where the hardware has it, to nearest):
//   Real load(float), load(double), load(std::int32_t)        exact
//   Real add(Real, float), add(Real, double); sub, mul, div      the right operand from memory
//   float storeSingle(Real); double storeDouble(Real)
//   void store(Real, float& to), (Real, double& to)              to = the store
//   Real storeAndReload(Real, float& to), (Real, double& to)     to = the store; then load(to)
//   int compare(Real a, Real b)                                  -1, 0, 1 as a <, =, > b; with a
//                                                                NaN the invalid operation, then
//                                                                kUnordered (2)
//   std::int16_t roundToInteger(Real)                            outside the range: "Overflow"
//   Real roundToWhole(Real, Rounding)                            that mode for this one operation
//   double quotientProduct(const double& x, const double& y)     the test's (x / y) * y
//   void quotientProduct(const double& x, const double& y, double& product)   the same, stored
#pragma once

#include <concepts>
#include <cstdint>

#include "arithmetic/ext80.h"
#include "arithmetic/soft_arithmetic.h"

// The one place where the hardware path is chosen.
#if defined(__x86_64__) || defined(__i386__)
#include "arithmetic/x87_arithmetic.h"
namespace arithmetic {
using HardwareArithmetic = X87Arithmetic;
}
#else
#include "arithmetic/native_arithmetic.h"
namespace arithmetic {
using HardwareArithmetic = NativeArithmetic;
}
#endif

namespace arithmetic {

// What the program's code may use of an arithmetic path.
template <typename A>
concept ArithmeticPath = requires(A& path, typename A::Real r, float f, double d, std::int32_t i,
                                  Rounding mode) {
  { path.load(f) } -> std::same_as<typename A::Real>;
  { path.load(d) } -> std::same_as<typename A::Real>;
  { path.load(i) } -> std::same_as<typename A::Real>;
  { path.add(r, f) } -> std::same_as<typename A::Real>;
  { path.add(r, d) } -> std::same_as<typename A::Real>;
  { path.sub(r, f) } -> std::same_as<typename A::Real>;
  { path.sub(r, d) } -> std::same_as<typename A::Real>;
  { path.mul(r, f) } -> std::same_as<typename A::Real>;
  { path.mul(r, d) } -> std::same_as<typename A::Real>;
  { path.div(r, f) } -> std::same_as<typename A::Real>;
  { path.div(r, d) } -> std::same_as<typename A::Real>;
  { path.storeSingle(r) } -> std::same_as<float>;
  { path.storeDouble(r) } -> std::same_as<double>;
  { path.store(r, f) } -> std::same_as<void>;
  { path.store(r, d) } -> std::same_as<void>;
  { path.storeAndReload(r, f) } -> std::same_as<typename A::Real>;
  { path.storeAndReload(r, d) } -> std::same_as<typename A::Real>;
  { path.compare(r, r) } -> std::same_as<int>;
  { path.roundToInteger(r) } -> std::same_as<std::int16_t>;
  { path.roundToWhole(r, mode) } -> std::same_as<typename A::Real>;
  { path.quotientProduct(d, d) } -> std::same_as<double>;
  { path.quotientProduct(d, d, d) } -> std::same_as<void>;
};

static_assert(ArithmeticPath<HardwareArithmetic>);
static_assert(ArithmeticPath<SoftArithmetic>);
static_assert(ArithmeticPath<FlawedSoftArithmetic>);

// Starts the hardware path for the run: on the x87 a reset, its pending exceptions cleared and
// the run's control word 0x1332 loaded; elsewhere the invalid, divide-by-zero and overflow traps
// enabled where the processor has them. Returns the control word (or traps) found.
inline std::uint16_t startHardware() { return HardwareArithmetic::start(); }

// The close-down of the hardware path: pending exceptions cleared, `saved` given back.
inline void stopHardware(std::uint16_t saved) { HardwareArithmetic::stop(saved); }

}  // namespace arithmetic
