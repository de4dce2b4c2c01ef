// A 128-bit unsigned integer for the software arithmetic and the number output: the compiler's
// own where the target has one (x86-64, aarch64), else two 64-bit words with the same wrap-around
// behaviour (32-bit x86).
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>

namespace arithmetic {

// The operations of unsigned __int128 that the program uses, on a high and a low word. Shift
// counts are from 0 to 127, as for the built-in type; division is by a 64-bit divisor only.
class WordPairUint128 {
 public:
  constexpr WordPairUint128() = default;
  // From any integer, as the built-in type converts (a negative value sign-extended).
  template <std::integral T>
  constexpr WordPairUint128(T v)  // NOLINT: implicit, as for the built-in type
      : high_(v < 0 ? ~std::uint64_t{0} : 0), low_(static_cast<std::uint64_t>(v)) {}
  constexpr WordPairUint128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  // The low bits, as the built-in type narrows.
  template <std::integral T>
  explicit constexpr operator T() const {
    return static_cast<T>(low_);
  }
  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }

  friend constexpr bool operator==(const WordPairUint128&, const WordPairUint128&) = default;
  friend constexpr std::strong_ordering operator<=>(const WordPairUint128&,
                                                    const WordPairUint128&) = default;

  friend constexpr WordPairUint128 operator~(WordPairUint128 a) { return {~a.high_, ~a.low_}; }
  friend constexpr WordPairUint128 operator&(WordPairUint128 a, WordPairUint128 b) {
    return {a.high_ & b.high_, a.low_ & b.low_};
  }
  friend constexpr WordPairUint128 operator|(WordPairUint128 a, WordPairUint128 b) {
    return {a.high_ | b.high_, a.low_ | b.low_};
  }
  friend constexpr WordPairUint128 operator^(WordPairUint128 a, WordPairUint128 b) {
    return {a.high_ ^ b.high_, a.low_ ^ b.low_};
  }
  friend constexpr WordPairUint128 operator+(WordPairUint128 a, WordPairUint128 b) {
    const std::uint64_t low = a.low_ + b.low_;
    return {a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low};
  }
  friend constexpr WordPairUint128 operator-(WordPairUint128 a, WordPairUint128 b) {
    return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_};
  }
  // The low 128 bits of the product.
  friend constexpr WordPairUint128 operator*(WordPairUint128 a, WordPairUint128 b) {
    const WordPairUint128 low = wideProduct(a.low_, b.low_);
    return {low.high_ + a.high_ * b.low_ + a.low_ * b.high_, low.low_};
  }
  friend constexpr WordPairUint128 operator<<(WordPairUint128 a, int count) {
    if (count == 0) return a;
    if (count >= 64) return {a.low_ << (count - 64), 0};
    return {(a.high_ << count) | (a.low_ >> (64 - count)), a.low_ << count};
  }
  friend constexpr WordPairUint128 operator>>(WordPairUint128 a, int count) {
    if (count == 0) return a;
    if (count >= 64) return {0, a.high_ >> (count - 64)};
    return {a.high_ >> count, (a.low_ >> count) | (a.high_ << (64 - count))};
  }
  // Division by a 64-bit divisor (not 0): the high word's quotient, then 64 steps of long
  // division on the remainder and the low word.
  friend constexpr WordPairUint128 operator/(WordPairUint128 a, std::uint64_t d) {
    std::uint64_t remainder = 0;
    return divide(a, d, remainder);
  }
  friend constexpr WordPairUint128 operator%(WordPairUint128 a, std::uint64_t d) {
    std::uint64_t remainder = 0;
    divide(a, d, remainder);
    return remainder;
  }

  constexpr WordPairUint128& operator&=(WordPairUint128 b) { return *this = *this & b; }
  constexpr WordPairUint128& operator|=(WordPairUint128 b) { return *this = *this | b; }
  constexpr WordPairUint128& operator^=(WordPairUint128 b) { return *this = *this ^ b; }
  constexpr WordPairUint128& operator+=(WordPairUint128 b) { return *this = *this + b; }
  constexpr WordPairUint128& operator-=(WordPairUint128 b) { return *this = *this - b; }
  constexpr WordPairUint128& operator*=(WordPairUint128 b) { return *this = *this * b; }
  constexpr WordPairUint128& operator<<=(int count) { return *this = *this << count; }
  constexpr WordPairUint128& operator>>=(int count) { return *this = *this >> count; }

  // The whole 128-bit product of two 64-bit words, from four 32-bit products.
  static constexpr WordPairUint128 wideProduct(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFF, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFF)};
  }

 private:
  // a / d, and a % d in `rem`.
  static constexpr WordPairUint128 divide(WordPairUint128 a, std::uint64_t d, std::uint64_t& rem) {
    const std::uint64_t high = a.high_ / d;
    rem = a.high_ % d;
    std::uint64_t low = 0;
    for (int bit = 63; bit >= 0; --bit) {
      // rem:next bit, which may need 65 bits: the top bit of rem before the shift says so.
      const bool carry = (rem >> 63) != 0;
      rem = (rem << 1) | ((a.low_ >> bit) & 1);
      if (carry || rem >= d) {
        rem -= d;
        low |= std::uint64_t{1} << bit;
      }
    }
    return {high, low};
  }

  std::uint64_t high_ = 0;  // declared first, so that the defaulted ordering compares it first
  std::uint64_t low_ = 0;
};

// The one choice of the 128-bit type.
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Uint128;
#else
using Uint128 = WordPairUint128;
#endif

}  // namespace arithmetic
