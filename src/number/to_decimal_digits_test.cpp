#include <gmp.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "number/decimal_digits.h"

namespace number {
namespace {

// 64-bit words in and out of GMP, whose _ui functions take an unsigned long (32 bits on 32-bit
// x86).
void setWord(mpz_t z, std::uint64_t v) { mpz_import(z, 1, -1, sizeof v, 0, 0, &v); }
std::uint64_t wordOf(const mpz_t z) {
  std::uint64_t v = 0;
  mpz_export(&v, nullptr, -1, sizeof v, 0, 0, z);
  return v;
}

constexpr std::uint64_t kTenTo15 = 1000000000000000;
constexpr std::uint64_t kTenTo16 = 10000000000000000;

// 16 digits as a whole number from 10^15 to 10^16 - 1, with the decimal exponent k of 0.d × 10^k.
struct SixteenDigits {
  std::uint64_t value = 0;
  int exponent = 0;
  friend bool operator==(const SixteenDigits&, const SixteenDigits&) = default;
};

std::ostream& operator<<(std::ostream& out, const SixteenDigits& s) {
  return out << "0." << s.value << "e" << s.exponent;
}

SixteenDigits normalised(std::uint64_t value, int exponent) {
  if (value == kTenTo16) return {kTenTo15, exponent + 1};
  return {value, exponent};
}

// What the conversion must give for a nonzero finite double, from its exact value: the
// magnitude rounded half up at the 16th significant digit, and, when the magnitude lies within
// 0.003 of a unit of the 16th digit from a half-way point, the other neighbour as well.
class ExactOracle {
 public:
  ExactOracle() { mpz_inits(num_, den_, quotient_, remainder_, scratch_, nullptr); }
  ~ExactOracle() { mpz_clears(num_, den_, quotient_, remainder_, scratch_, nullptr); }
  ExactOracle(const ExactOracle&) = delete;
  ExactOracle& operator=(const ExactOracle&) = delete;

  // The accepted results: one, or two near a half-way point.
  std::vector<SixteenDigits> accepted(double x) {
    int binaryExponent = 0;
    const double fraction = std::frexp(std::fabs(x), &binaryExponent);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int twos = binaryExponent - 53;  // |x| = significand·2^twos, exactly
    int k = static_cast<int>(std::floor(std::log10(std::fabs(x)))) + 1;
    for (;;) {
      scaledQuotient(significand, twos, 16 - k);  // |x|·10^(16 - k) = quotient + remainder/den
      setWord(scratch_, kTenTo15);
      const bool below15 = mpz_cmp(quotient_, scratch_) < 0;
      setWord(scratch_, kTenTo16);
      if (below15) {
        --k;
      } else if (mpz_cmp(quotient_, scratch_) >= 0) {
        ++k;
      } else {
        break;
      }
    }
    const std::uint64_t below = wordOf(quotient_);
    // scratch = 2·remainder - den: its sign says which side of the half-way point |x| lies on.
    mpz_mul_2exp(scratch_, remainder_, 1);
    mpz_sub(scratch_, scratch_, den_);
    const bool upper = mpz_sgn(scratch_) >= 0;
    mpz_abs(scratch_, scratch_);
    mpz_mul_ui(scratch_, scratch_, 1000);
    mpz_mul_ui(remainder_, den_, 6);
    const bool nearHalfWay = mpz_cmp(scratch_, remainder_) < 0;  // |rem/den - 1/2| < 0.003
    const SixteenDigits rounded = normalised(upper ? below + 1 : below, k);
    if (!nearHalfWay) return {rounded};
    return {rounded, normalised(upper ? below : below + 1, k)};
  }

 private:
  void scaledQuotient(std::uint64_t significand, int twos, int tens) {
    setWord(num_, significand);
    mpz_set_ui(den_, 1);
    if (twos >= 0) mpz_mul_2exp(num_, num_, static_cast<mp_bitcnt_t>(twos));
    else mpz_mul_2exp(den_, den_, static_cast<mp_bitcnt_t>(-twos));
    mpz_ui_pow_ui(scratch_, 10, static_cast<unsigned long>(std::abs(tens)));
    mpz_mul(tens >= 0 ? num_ : den_, tens >= 0 ? num_ : den_, scratch_);
    mpz_fdiv_qr(quotient_, remainder_, num_, den_);
  }

  mpz_t num_, den_, quotient_, remainder_, scratch_;
};

// The result as 16 digits, after checking its own form.
SixteenDigits asSixteenDigits(const DecimalDigits& d) {
  EXPECT_GE(d.digits.size(), 1u);
  EXPECT_LE(d.digits.size(), 16u);
  EXPECT_NE(d.digits.front(), '0');
  EXPECT_NE(d.digits.back(), '0');
  EXPECT_EQ(d.digits.find_first_not_of("0123456789"), base::Text::npos);
  const base::Text padded =
      d.digits + base::Text(16 - std::min<std::size_t>(d.digits.size(), 16), '0');
  return {std::stoull(padded), d.exponent};
}

void expectMatchesOracle(ExactOracle& oracle, double x) {
  const DecimalDigits d = toDecimalDigits(x);
  ASSERT_EQ(d.sign, std::signbit(x) ? '-' : ' ') << x;
  const SixteenDigits got = asSixteenDigits(d);
  const std::vector<SixteenDigits> accepted = oracle.accepted(x);
  const bool ok = got == accepted[0] || (accepted.size() > 1 && got == accepted[1]);
  ASSERT_TRUE(ok) << std::hexfloat << x << " gave " << got << ", wanted " << accepted[0];
}

TEST(ToDecimalDigits, RandomDoublesOfEveryMagnitudeAgreeWithExactArithmetic) {
  std::mt19937_64 random(20240605);
  ExactOracle oracle;
  std::uniform_int_distribution<std::uint64_t> biasedExponent(0, 2046);
  std::uniform_int_distribution<int> denormalBits(1, 52);
  for (int i = 0; i < 120000; ++i) {
    const std::uint64_t sign = random() >> 63 << 63;
    std::uint64_t bits = 0;
    if (i % 10 == 0) {
      // Denormals, down to those of a single bit.
      bits = sign | (random() >> (64 - denormalBits(random)));
    } else {
      bits = sign | biasedExponent(random) << 52 | (random() >> 12);
    }
    const double x = std::bit_cast<double>(bits);
    if (x == 0) continue;
    expectMatchesOracle(oracle, x);
  }
}

TEST(ToDecimalDigits, TheExtremesOfTheDoubleRangeAgreeWithExactArithmetic) {
  ExactOracle oracle;
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  constexpr double kMinDenormal = std::numeric_limits<double>::denorm_min();
  for (double x : {kMax, kMinNormal, kMinDenormal, std::nextafter(kMinNormal, 0.0), -kMax,
                   -kMinDenormal, 1e308, 1e-308, 1e-323}) {
    expectMatchesOracle(oracle, x);
  }
}

// Every whole number below 10^16 gives its own digits, no band accepted.
void expectExactWholeNumber(double x) {
  const auto whole = static_cast<std::uint64_t>(x);
  ASSERT_EQ(static_cast<double>(whole), x);
  base::Text digits = std::to_string(whole);
  const auto exponent = static_cast<std::int16_t>(digits.size());
  digits.erase(digits.find_last_not_of('0') + 1);
  EXPECT_EQ(toDecimalDigits(x), (DecimalDigits{' ', digits, exponent})) << whole;
}

TEST(ToDecimalDigits, WholeNumbersBelowTenToTheSixteenAreExact) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::uint64_t> below(1, kTenTo16 - 1);
  for (int i = 0; i < 20000; ++i) {
    const double x = static_cast<double>(below(random));
    if (x < 1e16) expectExactWholeNumber(x);
  }
  for (int magnitude = 1; magnitude < 1 << 20; magnitude *= 2) {
    expectExactWholeNumber(magnitude);  // small ones, with few digits
  }
  double power = 1;
  for (int p = 0; p < 16; ++p, power *= 10) {
    expectExactWholeNumber(power);
    expectExactWholeNumber(power + 1);
    if (p > 0) expectExactWholeNumber(power - 1);
  }
  expectExactWholeNumber(std::nextafter(1e16, 0.0));
  expectExactWholeNumber(9007199254740992.0);  // 2^53
  expectExactWholeNumber(9007199254740994.0);
  expectExactWholeNumber(4195835);
  expectExactWholeNumber(3145727);
}

TEST(ToDecimalDigits, NamedValues) {
  struct Case {
    double value;
    DecimalDigits expected;
  };
  const Case cases[] = {
      {0.0, {' ', "0", 1}},
      {-0.0, {' ', "0", 1}},
      {1.0, {' ', "1", 1}},
      {-2.5, {'-', "25", 1}},
      {0.1, {' ', "1", 0}},
      {1.0 / 3, {' ', "3333333333333333", 0}},
      {2.0 / 3, {' ', "6666666666666666", 0}},  // the double lies below 2/3
      {1e16, {' ', "1", 17}},
      {1e-16, {' ', "1", -15}},
      {1.5e-16, {' ', "15", -15}},
      {1e300, {' ', "1", 301}},
      {4195835 - 0x1p-30, {' ', "4195834999999999", 7}},
      {4195835 + 0x1p-30, {' ', "4195835000000001", 7}},
      // Exactly half a unit beyond the 16th digit: rounded down.
      {2251799813685248.5, {' ', "2251799813685248", 16}},
      {123456789012345678.0, {' ', "1234567890123457", 18}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toDecimalDigits(c.value), c.expected) << std::hexfloat << c.value;
  }
}

// The only doubles exactly half-way between two 16-digit numbers are N + 1/2 with N from 10^15 to
// 2^52; the bias keeps every one of them below the half-way point.
TEST(ToDecimalDigits, ExactHalfWayValuesRoundDown) {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::uint64_t> whole(kTenTo15, (std::uint64_t{1} << 52) - 1);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t n = i == 0 ? 2251799813685248 : whole(random);
    base::Text digits = std::to_string(n);
    digits.erase(digits.find_last_not_of('0') + 1);
    const double x = static_cast<double>(n) + 0.5;
    ASSERT_EQ(toDecimalDigits(x), (DecimalDigits{' ', digits, 16})) << n << ".5";
    ASSERT_EQ(toDecimalDigits(-x), (DecimalDigits{'-', digits, 16})) << "-" << n << ".5";
  }
}

TEST(ToDecimalDigits, IgnoresAndKeepsTheCallersRoundingMode) {
  const double values[] = {1.0 / 3, 2.0 / 3, 4195835 - 0x1p-30, 1e300, 1e-300, 5e-324, 0.7};
  std::vector<DecimalDigits> nearest;
  for (double x : values) nearest.push_back(toDecimalDigits(x));
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (std::size_t i = 0; i < std::size(values); ++i) {
      EXPECT_EQ(toDecimalDigits(values[i]), nearest[i]) << values[i];
    }
    EXPECT_EQ(std::fegetround(), mode);
    std::fesetround(FE_TONEAREST);
  }
}

}  // namespace
}  // namespace number
