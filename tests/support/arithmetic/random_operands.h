// Seeded random operands for the tests of the arithmetic, biased toward the cases where an
// emulation goes wrong: rounding ties and near-ties, results at the ends of the exponent range,
// denormals, signed zeros, infinities, NaNs and the encodings the x87 rejects.
#pragma once

#include <bit>
#include <cstdint>

#include "arithmetic/ext80.h"
#include "arithmetic/uint128.h"

namespace arithmetic::testing {

class RandomOperands {
 public:
  explicit RandomOperands(std::uint64_t seed) {
    for (auto& word : state_) word = splitMix(seed);
  }

  // 64 random bits (xoshiro256**).
  std::uint64_t bits() {
    const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }
  // A whole number in [0, n).
  std::uint64_t below(std::uint64_t n) {
    return static_cast<std::uint64_t>((Uint128(bits()) * n) >> 64);
  }
  bool chance(unsigned percent) { return below(100) < percent; }

  // A masked control word: precision 24, 53 or 64 bits, any rounding; the run's own half the time.
  // It changes every 16 cases only, since loading another control word is slow on some x87s.
  std::uint16_t controlWord() {
    if (controlUses_++ % 16 != 0) return control_;
    static constexpr std::uint16_t kPrecision[] = {0x000, 0x200, 0x300};
    control_ = chance(50)
                   ? kMaskedControlWord
                   : static_cast<std::uint16_t>(0x107F | kPrecision[below(3)] | (below(4) << 10));
    return control_;
  }

  // A 64-bit significand with bit 63 set, often one that makes products, sums and quotients exact
  // or exactly half way at 64, 53 or 24 bits.
  std::uint64_t significand() {
    switch (below(8)) {
      case 0:
      case 1:
      case 2: return bits() | 0x8000000000000000;
      case 3: {  // an odd number of random length, moved to the top
        const unsigned length = 1 + static_cast<unsigned>(below(64));
        return (((bits() | 1) & lowMask(length)) | (std::uint64_t{1} << (length - 1)))
               << (64 - length);
      }
      case 4: {  // random top bits with a pattern at the rounding point of 24, 53 or 64 bits
        static constexpr unsigned kKept[] = {24, 53, 63, 64};
        const unsigned kept = kKept[below(4)];
        return (bits() & ~lowMask(64 - kept)) | roundingPattern(64 - kept) | 0x8000000000000000;
      }
      case 5: return 0xFFFFFFFFFFFFFFFF << below(64);
      case 6: return 0x8000000000000000 | (bits() >> (1 + below(63)));
      default: return 0x8000000000000000 | (bits() & lowMask(static_cast<unsigned>(below(64))));
    }
  }

  // A biased exponent: mostly near 1.0, else near the ends of the range or anywhere.
  int exponent() {
    switch (below(8)) {
      case 0: return static_cast<int>(1 + below(140));
      case 1: return static_cast<int>(0x7FFE - below(140));
      case 2: return static_cast<int>(1 + below(0x7FFE));
      case 3: return static_cast<int>(16383 - 1100 + below(2200));  // the double range and round it
      default: return static_cast<int>(16383 - 70 + below(140));
    }
  }

  // Any extended value, mostly normal.
  Ext80 extended() {
    const bool sign = chance(50);
    switch (below(40)) {
      case 0: return packExt80(sign, 0, 0);
      case 1: return packExt80(sign, 0x7FFF, 0x8000000000000000);
      case 2: return packExt80(sign, 0x7FFF, 0x8000000000000000 | (bits() >> 1) | 1);  // a NaN
      case 3: return packExt80(sign, 0, bits() >> (1 + below(63)));                    // denormal
      case 4: return packExt80(sign, 0, significand());  // pseudo-denormal
      case 5:
        return packExt80(sign, static_cast<int>(below(0x8000)),
                         bits() >> 1);  // unnormal and pseudo-NaN
      default: return packExt80(sign, exponent(), significand());
    }
  }

  // An extended value near `a` in magnitude (exponent within 70 of a's), for sums and differences
  // that cancel or round at a tie.
  Ext80 extendedNear(Ext80 a) {
    if (chance(20) || exponentOf(a) == 0 || exponentOf(a) == 0x7FFF) return extended();
    const int e = exponentOf(a) - 70 + static_cast<int>(below(141));
    if (e < 1 || e > 0x7FFE) return extended();
    std::uint64_t sig = chance(30)
                            ? a.significand ^ (bits() & lowMask(static_cast<unsigned>(below(65))))
                            : significand();
    sig |= 0x8000000000000000;
    return packExt80(chance(50), e, sig);
  }

  // An extended value whose product or quotient with `a` lands near the ends of the range.
  Ext80 extendedScaling(Ext80 a) {
    const int ea = exponentOf(a);
    int e = 0;
    if (chance(50)) {
      e = 0x7FFE + 16383 - ea - 3 + static_cast<int>(below(6));  // a * b near overflow
    } else {
      e = 1 + 16383 - ea - 70 + static_cast<int>(below(140));  // a * b near underflow
    }
    if (chance(50)) e = ea + 16383 - e;  // the same results for a / b
    if (e < 1 || e > 0x7FFE) return extended();
    return packExt80(chance(50), e, significand());
  }

  // A double: mostly normal, with the same significand bias, plus the specials and denormals.
  double doubleValue() {
    const std::uint64_t sign = chance(50) ? 0x8000000000000000 : 0;
    std::uint64_t b = 0;
    switch (below(40)) {
      case 0: b = 0; break;
      case 1: b = 0x7FF0000000000000; break;
      case 2: b = 0x7FF0000000000000 | ((bits() >> 12) | 1); break;  // a NaN
      case 3:
      case 4: b = bits() >> (12 + below(52)); break;  // denormal (or zero)
      case 5: b = (bits() & 0x7FFFFFFFFFFFFFFF) | 0x7FE0000000000000; break;
      default: {
        int e = exponent() - 16383 + 1023;
        if (e < 1 || e > 0x7FE) e = 1 + static_cast<int>(below(0x7FE));
        b = (static_cast<std::uint64_t>(e) << 52) | ((significand() >> 11) & 0x000FFFFFFFFFFFFF);
      }
    }
    return std::bit_cast<double>(b | sign);
  }

  // A normal double (or sometimes any double) with its power of two within 70 of `scale`, clamped
  // to the double range; its significand sometimes a copy of `like`'s top bits, for cancellation.
  double doubleAround(int scale, std::uint64_t like) {
    if (chance(15)) return doubleValue();
    int e = scale - 70 + static_cast<int>(below(141)) + 1023;
    e = e < 1 ? 1 : e > 0x7FE ? 0x7FE : e;
    std::uint64_t sig =
        chance(25) ? like ^ (bits() & lowMask(static_cast<unsigned>(below(65)))) : significand();
    const std::uint64_t b =
        (static_cast<std::uint64_t>(e) << 52) | ((sig >> 11) & 0x000FFFFFFFFFFFFF);
    return std::bit_cast<double>(b | (chance(50) ? 0x8000000000000000 : 0));
  }

  // A normal single (or sometimes any single) as doubleAround.
  float singleAround(int scale, std::uint64_t like) {
    if (chance(15)) return singleValue();
    int e = scale - 70 + static_cast<int>(below(141)) + 127;
    e = e < 1 ? 1 : e > 0xFE ? 0xFE : e;
    std::uint64_t sig =
        chance(25) ? like ^ (bits() & lowMask(static_cast<unsigned>(below(65)))) : significand();
    const auto b = static_cast<std::uint32_t>((static_cast<std::uint64_t>(e) << 23) |
                                              ((sig >> 40) & 0x7FFFFF));
    return std::bit_cast<float>(b | (chance(50) ? 0x80000000u : 0u));
  }

  // A single: as doubleValue.
  float singleValue() {
    const std::uint32_t sign = chance(50) ? 0x80000000 : 0;
    std::uint32_t b = 0;
    switch (below(40)) {
      case 0: b = 0; break;
      case 1: b = 0x7F800000; break;
      case 2: b = 0x7F800000 | static_cast<std::uint32_t>((bits() >> 41) | 1); break;
      case 3:
      case 4: b = static_cast<std::uint32_t>(bits() >> (41 + below(23))); break;
      default: {
        int e = exponent() - 16383 + 127;
        if (e < 1 || e > 0xFE) e = 1 + static_cast<int>(below(0xFE));
        b = (static_cast<std::uint32_t>(e) << 23) |
            static_cast<std::uint32_t>((significand() >> 40) & 0x7FFFFF);
      }
    }
    return std::bit_cast<float>(b | sign);
  }

  // A 32-bit integer of random length, with the ends of the range.
  std::int32_t int32() {
    switch (below(10)) {
      case 0: return static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(below(3)));
      case 1: return static_cast<std::int32_t>(0x7FFFFFFF - below(3));
      default: {
        const auto v = static_cast<std::uint32_t>(bits() >> (32 + below(32)));
        return chance(50) ? static_cast<std::int32_t>(v)
                          : -static_cast<std::int32_t>(v & 0x7FFFFFFF);
      }
    }
  }

  // A value to store as double or single: at the rounding ties of 53 and 24 bits and at the ends
  // of the double and single ranges, denormal results included.
  Ext80 storable() {
    if (chance(10)) return extended();
    static constexpr int kCentres[] = {16383, 16383 - 1022, 16383 + 1023, 16383 - 126, 16383 + 127};
    const int centre = kCentres[below(5)];
    const int e = centre == 16383 ? exponent() : centre - 66 + static_cast<int>(below(70));
    const unsigned kept = chance(50) ? 53 : 24;
    std::uint64_t sig = significand();
    if (chance(60))
      sig = (sig & ~lowMask(64 - kept)) | roundingPattern(64 - kept) | 0x8000000000000000;
    return packExt80(chance(50), e, sig);
  }

  // A value for roundToInteger and roundToWhole: whole numbers, halves and their neighbours around
  // zero, the 16-bit bounds and random places.
  Ext80 nearInteger() {
    if (chance(15)) return extended();
    if (chance(15))
      return packExt80(chance(50), static_cast<int>(16383 - 70 + below(150)), significand());
    static constexpr std::int64_t kCentres[] = {0, 1, 2, 3, 32767, 32768, 32769, 65535, 65536};
    std::int64_t whole = chance(30) ? static_cast<std::int64_t>(below(70000)) : kCentres[below(9)];
    // whole + a fraction of 0, 1/2, or one of them moved by one unit of 64 bits, as a 2^-40
    // fixed point
    static constexpr std::int64_t kHalf = std::int64_t{1} << 39;
    static constexpr std::int64_t kFractions[] = {0, kHalf, kHalf - 1, kHalf + 1, 1, -1};
    std::int64_t fixed = whole * (std::int64_t{1} << 40) + kFractions[below(6)];
    if (chance(10)) fixed = static_cast<std::int64_t>(bits() >> (24 + below(40)));
    if (fixed <= 0) return packExt80(chance(50), 0, 0);
    const int shift = std::countl_zero(static_cast<std::uint64_t>(fixed));
    return packExt80(chance(50), 16383 + 23 - shift, static_cast<std::uint64_t>(fixed) << shift);
  }

 private:
  static constexpr std::uint64_t lowMask(unsigned n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  }
  // The `n` bits below a rounding point: zero, half way, just below or above it, or all ones.
  std::uint64_t roundingPattern(unsigned n) {
    if (n == 0) return 0;
    const std::uint64_t half = std::uint64_t{1} << (n - 1);
    switch (below(6)) {
      case 0: return 0;
      case 1: return half;
      case 2: return half - 1;
      case 3: return half + 1;
      case 4: return 1;
      default: return lowMask(n);
    }
  }

  static std::uint64_t splitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }

  std::uint64_t state_[4];
  std::uint16_t control_ = kMaskedControlWord;
  unsigned controlUses_ = 0;
};

}  // namespace arithmetic::testing
