// The pseudo-random values that place the refresh panel: a 24-bit linear congruential generator
// that starts from the same state on every run and is never reseeded.
#pragma once

#include <cstdint>

#include "arithmetic/ext80.h"

namespace console {

class RandomSource {
 public:
  static constexpr std::uint32_t kStart = 0x050000;
  static constexpr std::uint32_t kMultiplier = 0xFD43FD;
  static constexpr std::uint32_t kIncrement = 0xC39EC3;

  // Advances the state one step and returns it divided by 2^24 as a single-precision real in
  // [0, 1), formed on the arithmetic path `arith` (exact: no rounding is needed).
  template <class Arithmetic>
  float next(Arithmetic& arith) {
    advance();
    return arith.storeSingle(arith.div(arith.load(static_cast<std::int32_t>(state_)), 16777216.0f));
  }
  // Advances the state one step.
  void advance() { state_ = (state_ * kMultiplier + kIncrement) & 0xFFFFFF; }
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_ = kStart;
};

// The largest whole number not above x, at the working precision, rounding down for this one
// operation only.
template <class Arithmetic>
typename Arithmetic::Real intFloor(Arithmetic& arith, typename Arithmetic::Real x) {
  return arith.roundToWhole(x, arithmetic::Rounding::Down);
}

}  // namespace console
