#include <gtest/gtest.h>

#include "number/decimal_digits.h"

namespace number {
namespace {

TEST(RoundDigits, KeepsCDigitsRoundingHalfUpOnTheMagnitude) {
  struct Case {
    DecimalDigits in;
    int keep;
    DecimalDigits expected;
  };
  const Case cases[] = {
      {{' ', "1234", 4}, 4, {' ', "1234", 4}},  // nothing to drop
      {{' ', "1234", 4}, 9, {' ', "1234", 4}},
      {{' ', "1234", 4}, 2, {' ', "12", 4}},     // 1200: the exponent stays
      {{' ', "1250", 4}, 2, {' ', "13", 4}},     // a first dropped 5 rounds up
      {{'-', "125", 4}, 2, {'-', "13", 4}},      // ... on the magnitude
      {{' ', "1249999", 4}, 2, {' ', "12", 4}},  // only the first dropped digit counts
      {{' ', "1996", 4}, 3, {' ', "2", 4}},      // carry, trailing zeros dropped
      {{' ', "9996", 4}, 3, {' ', "1", 5}},      // carry out of the first digit
      {{'-', "95", 0}, 1, {'-', "1", 1}},
      {{' ', "1000000000000001", 16}, 15, {' ', "1", 16}},
      {{' ', "25", 1}, 1, {' ', "3", 1}},  // 2.5 to a whole number
      {{' ', "5", 0}, 0, {' ', "1", 1}},   // c = 0: 0.5 gives 1
      {{' ', "49", 0}, 0, {' ', "0", 1}},  // c = 0: 0.49 gives zero
      {{'-', "3", 0}, 0, {'-', "0", 1}},   // ... and the sign stays
      {{' ', "0", 1}, 0, {' ', "0", 1}},   // zero stays zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundDigits(c.in, c.keep), c.expected) << c.in.digits << " to " << c.keep;
  }
}

}  // namespace
}  // namespace number
