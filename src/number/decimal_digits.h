// Number output: the conversion of a double into at most 16 decimal digits, and the two texts
// built on it, the free-format real and the numeric field of a format.
#pragma once

#include <concepts>
#include <cstdint>

#include "base/text.h"

namespace number {

// A finite double as sign, significant digits and decimal exponent: the magnitude is
// 0.d1d2...dn × 10^exponent.
struct DecimalDigits {
  char sign = ' ';          // ' ' for zero and positive values, '-' for negative ones
  base::Text digits = "0";  // 1 to 16 digits, no trailing zeros, d1 != '0' unless the value is zero
  std::int16_t exponent = 1;  // 1 for the value zero
  friend bool operator==(const DecimalDigits&, const DecimalDigits&) = default;
};

// The finite x rounded to 16 significant digits (half up, except in a band about 0.0002 of a unit
// of the 16th digit wide at and just above each half-way point, which rounds down); whole numbers
// below 10^16 come out exact. Runs on the software arithmetic alone: the same digits on every
// processor and under any floating-point settings of the caller, which it leaves untouched.
DecimalDigits toDecimalDigits(double x);

// d kept to c >= 0 significant digits, half up on the magnitude, trailing zeros dropped; a carry
// out of the first digit gives "1" with exponent + 1; rounding away every digit gives zero with
// the sign unchanged.
DecimalDigits roundDigits(DecimalDigits d, int c);

// The free-format item text of the finite x: sign position, the digits in fixed form (up to 16
// digits before or after the point, no 0 before it) or else in exponent form ("1.5D-16"), and
// one trailing blank; 3 to 24 characters.
base::Text formatReal(double x);

// `format` with its numeric field (from the first '#' over every following '#' and ',') replaced
// by the field text of x: a whole number right-aligned in the field's width, grouped by three
// when the field holds a ',', else "%" and the number when it is up to 4 characters too wide,
// else "%" and an exponent layout. A format without '#' comes back unchanged.
base::Text formatUsing(const base::Text& format, double x);

// The same for the whole number n, with all of its digits: exact where a double's 16 digits are
// not (from 2^53 on).
base::Text formatWholeUsing(const base::Text& format, std::uint64_t n);
base::Text formatUsing(const base::Text& format, std::unsigned_integral auto n) {
  return formatWholeUsing(format, n);
}

}  // namespace number
