#include "number/powers_of_ten.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace number::detail {
namespace {

// A 64-bit word out of GMP, whose _ui functions take an unsigned long (32 bits on 32-bit x86).
std::uint64_t wordOf(const mpz_t z) {
  std::uint64_t v = 0;
  mpz_export(&v, nullptr, -1, sizeof v, 0, 0, z);
  return v;
}

// The extended value nearest to 10^power (ties to even), worked out exactly.
arithmetic::Ext80 nearestExtended(int power) {
  mpz_t num, den, q, r;
  mpz_inits(num, den, q, r, nullptr);
  mpz_set_ui(num, 1);
  mpz_set_ui(den, 1);
  mpz_ui_pow_ui(power >= 0 ? num : den, 10,
                static_cast<unsigned long>(power >= 0 ? power : -power));
  // Scale num/den by 2^shift into [2^63, 2^64), then round the quotient to an integer.
  long shift =
      64 - static_cast<long>(mpz_sizeinbase(num, 2)) + static_cast<long>(mpz_sizeinbase(den, 2));
  if (shift >= 0) mpz_mul_2exp(num, num, static_cast<mp_bitcnt_t>(shift));
  else mpz_mul_2exp(den, den, static_cast<mp_bitcnt_t>(-shift));
  mpz_fdiv_qr(q, r, num, den);
  if (mpz_sizeinbase(q, 2) > 64) {
    mpz_mul_2exp(den, den, 1);
    mpz_fdiv_qr(q, r, num, den);
    --shift;
  }
  EXPECT_EQ(mpz_sizeinbase(q, 2), 64u);
  mpz_mul_2exp(r, r, 1);
  const int half = mpz_cmp(r, den);
  if (half > 0 || (half == 0 && mpz_odd_p(q))) mpz_add_ui(q, q, 1);
  if (mpz_sizeinbase(q, 2) > 64) {
    mpz_fdiv_q_2exp(q, q, 1);
    --shift;
  }
  const std::uint64_t significand = wordOf(q);
  mpz_clears(num, den, q, r, nullptr);
  // value = significand·2^-shift = significand·2^(biased - 16383 - 63)
  return arithmetic::packExt80(false, static_cast<int>(16383 + 63 - shift), significand);
}

struct Table {
  std::span<const arithmetic::Ext80> entries;
  int step;  // entry i is 10^(step·(i + 1))
};

TEST(PowersOfTen, EveryConstantIsTheNearestExtendedValue) {
  const Table tables[] = {{kTenUp1, 1},    {kTenDown1, -1}, {kTenUp8, 8},
                          {kTenDown8, -8}, {kTenUp64, 64},  {kTenDown64, -64}};
  for (const Table& table : tables) {
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
      const int power = table.step * static_cast<int>(i + 1);
      const arithmetic::Ext80 expected = nearestExtended(power);
      EXPECT_EQ(table.entries[i].significand, expected.significand) << "10^" << power;
      EXPECT_EQ(table.entries[i].signExponent, expected.signExponent) << "10^" << power;
    }
  }
  EXPECT_EQ(kOneTenth, nearestExtended(-1));
}

}  // namespace
}  // namespace number::detail
