// The radix-4 divider of the first Pentiums, modelled step by step: its quotient-digit table for
// both steppings of the chip, and the division with either table. soft::flawedDiv is this division
// with the first stepping's table; the corrected table serves the tests, which hold it equal to
// the correct division. Not for use outside src/arithmetic.
#pragma once

#include <array>
#include <cstdint>

#include "arithmetic/ext80.h"

namespace arithmetic::soft::internal {

// Which of the chip's two quotient-digit tables a division reads.
enum class Stepping : std::uint8_t {
  None = 0,   // not chosen
  First,      // the first stepping: the +2 region of every column one row short
  Corrected,  // the later stepping: the table as designed
};

// The digit regions of one divisor column, as rows of the 7-bit remainder estimate in eighths
// (-64 to 63, the estimate e standing for e/8):
//   +2 for plusTwo <= e <= top,  +1 for plusOne <= e < plusTwo,  0 for minusOne < e < plusOne,
//   -1 for minusTwo < e <= minusOne,  -2 for bottom <= e <= minusTwo.
// Beyond [bottom, top] the first stepping reads 0, the corrected one +2 above and -2 below.
struct DigitRegions {
  std::int8_t plusOne;
  std::int8_t plusTwo;
  std::int8_t topCorrected;
  std::int8_t topFirst;
  std::int8_t minusOne;
  std::int8_t minusTwo;
  std::int8_t bottom;
};

// The table as data: column c holds the divisors in [1 + c/16, 1 + (c+1)/16), c being the four
// divisor bits after the leading one.
inline constexpr int kDivisorColumns = 16;
inline constexpr int kEstimateRows = 128;
inline constexpr DigitRegions kDigitRegions[kDivisorColumns] = {
    {3, 12, 22, 21, -5, -14, -24}, {3, 12, 23, 22, -5, -14, -26}, {4, 13, 25, 24, -6, -15, -27},
    {4, 14, 26, 25, -6, -16, -28}, {4, 14, 27, 26, -6, -16, -30}, {4, 15, 29, 28, -6, -17, -31},
    {4, 16, 30, 29, -6, -18, -32}, {4, 16, 31, 30, -6, -18, -34}, {5, 17, 33, 32, -7, -19, -35},
    {5, 18, 34, 33, -7, -20, -36}, {5, 18, 35, 34, -7, -20, -38}, {5, 19, 37, 36, -7, -21, -39},
    {5, 20, 38, 37, -7, -22, -40}, {5, 20, 39, 38, -7, -22, -42}, {6, 21, 41, 40, -8, -23, -43},
    {6, 22, 42, 41, -8, -24, -44},
};

// The digit that `stepping`'s table holds for the divisor column and the estimate row (-64..63).
constexpr int quotientDigit(Stepping stepping, int column, int row) {
  const DigitRegions& r = kDigitRegions[column];
  const int top = stepping == Stepping::First ? r.topFirst : r.topCorrected;
  if (row > top) return stepping == Stepping::First ? 0 : 2;
  if (row < r.bottom) return stepping == Stepping::First ? 0 : -2;
  if (row >= r.plusTwo) return 2;
  if (row >= r.plusOne) return 1;
  if (row > r.minusOne) return 0;
  if (row > r.minusTwo) return -1;
  return -2;
}

// One stepping's 2048 cells, indexed by column and by the estimate's 7 bits as they come from the
// adder (rows 64 to 127 are the negative estimates -64 to -1).
using DigitTable = std::array<std::array<std::int8_t, kEstimateRows>, kDivisorColumns>;

constexpr DigitTable digitTableOf(Stepping stepping) {
  DigitTable table{};
  for (int column = 0; column < kDivisorColumns; ++column) {
    for (int bits = 0; bits < kEstimateRows; ++bits) {
      const int row = bits < 64 ? bits : bits - kEstimateRows;
      table[column][bits] = static_cast<std::int8_t>(quotientDigit(stepping, column, row));
    }
  }
  return table;
}

inline constexpr DigitTable kFirstSteppingTable = digitTableOf(Stepping::First);
inline constexpr DigitTable kCorrectedTable = digitTableOf(Stepping::Corrected);

// The first cell that a division reached where the two steppings' tables differ: its step (from
// 0), divisor column and estimate row. step is -1 when the division reached none.
struct MissingCell {
  int step = -1;
  int column = 0;
  int row = 0;
  bool reached() const { return step >= 0; }
};

// a / b through the divider model with `stepping`'s table, under the contract of soft::div (the
// precision and rounding of ctx, the same flags and special cases); only the quotient of two
// finite non-zero significands comes from the model. When `cell` is given it tells whether, and
// where, the division reached a cell of the first stepping's missing ones, whichever table it read.
Ext80 modelDiv(Ext80 a, Ext80 b, Stepping stepping, Context& ctx, MissingCell* cell = nullptr);
Ext80 modelDiv(Ext80 a, double b, Stepping stepping, Context& ctx, MissingCell* cell = nullptr);
Ext80 modelDiv(Ext80 a, float b, Stepping stepping, Context& ctx, MissingCell* cell = nullptr);

}  // namespace arithmetic::soft::internal
