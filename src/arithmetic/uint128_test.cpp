// The two-word 128-bit integer against the compiler's own, where the compiler has one: every
// operation on seeded random values, shifts over every count, values at the carries' edges. (On
// 32-bit x86, where the program uses the two-word type, the software arithmetic's tests against
// the x87 exercise it as well.)
#include "arithmetic/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/arithmetic/random_operands.h"

namespace arithmetic {
namespace {

#if defined(__SIZEOF_INT128__)

__extension__ typedef unsigned __int128 Builtin;

Builtin builtinOf(WordPairUint128 v) { return (Builtin(v.high()) << 64) | v.low(); }
WordPairUint128 pairOf(Builtin v) {
  return {static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)};
}

// A random value, often with words at the edges where carries and borrows happen.
Builtin randomValue(testing::RandomOperands& r) {
  const auto word = [&r]() -> std::uint64_t {
    switch (r.below(5)) {
      case 0: return 0;
      case 1: return ~std::uint64_t{0};
      case 2: return std::uint64_t{1} << r.below(64);
      case 3: return (std::uint64_t{1} << r.below(64)) - 1;
      default: return r.bits();
    }
  };
  return (Builtin(word()) << 64) | word();
}

TEST(WordPairUint128, EqualsTheBuiltinType) {
  testing::RandomOperands r(0x128);
  for (int i = 0; i < 200000; ++i) {
    const Builtin a = randomValue(r);
    const Builtin b = randomValue(r);
    const WordPairUint128 x = pairOf(a);
    const WordPairUint128 y = pairOf(b);
    const int count = static_cast<int>(r.below(128));
    const std::uint64_t divisor = r.chance(50) ? static_cast<std::uint64_t>(b) | 1 : r.bits() | 1;
    ASSERT_EQ(builtinOf(x + y), a + b);
    ASSERT_EQ(builtinOf(x - y), a - b);
    ASSERT_EQ(builtinOf(x * y), a * b);
    ASSERT_EQ(builtinOf(x / divisor), a / divisor);
    ASSERT_EQ(builtinOf(x % divisor), a % divisor);
    ASSERT_EQ(builtinOf(x << count), a << count);
    ASSERT_EQ(builtinOf(x >> count), a >> count);
    ASSERT_EQ(builtinOf(x & y), a & b);
    ASSERT_EQ(builtinOf(x | y), a | b);
    ASSERT_EQ(builtinOf(x ^ y), a ^ b);
    ASSERT_EQ(builtinOf(~x), ~a);
    ASSERT_EQ(x < y, a < b);
    ASSERT_EQ(x == y, a == b);
    ASSERT_EQ(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(a));
    ASSERT_EQ(builtinOf(WordPairUint128::wideProduct(x.low(), y.low())),
              Builtin(static_cast<std::uint64_t>(a)) * static_cast<std::uint64_t>(b));
  }
}

TEST(WordPairUint128, ConvertsFromIntegersAsTheBuiltinTypeDoes) {
  for (const long long v : {0LL, 1LL, -1LL, -2LL, 922LL << 8, -(1LL << 62)}) {
    EXPECT_EQ(builtinOf(WordPairUint128(v)), Builtin(v)) << v;
    EXPECT_EQ(builtinOf(WordPairUint128(static_cast<int>(v))), Builtin(static_cast<int>(v))) << v;
  }
  EXPECT_EQ(builtinOf(WordPairUint128(~std::uint64_t{0})), Builtin(~std::uint64_t{0}));
}

#endif

// The type's constants are formed at compile time, as the software arithmetic's are.
static_assert(((WordPairUint128(1) << 72) - 1).high() == 0xFF);
static_assert((WordPairUint128(~std::uint64_t{0}) + 1) == WordPairUint128(1, 0));
static_assert(WordPairUint128(-1) == ~WordPairUint128(0));

}  // namespace
}  // namespace arithmetic
