#include <gtest/gtest.h>

#include <limits>

#include "number/decimal_digits.h"

namespace number {
namespace {

TEST(FormatReal, ItemTexts) {
  struct Case {
    double value;
    base::Text expected;
  };
  const Case cases[] = {
      {4195835, " 4195835 "},
      {3145727, " 3145727 "},
      {4195835 - 0x1p-30, " 4195834.999999999 "},  // one unit in the last place below
      {4195835 + 0x1p-30, " 4195835.000000001 "},
      {1.5, " 1.5 "},
      {0.1, " .1 "},
      {1.0 / 3, " .3333333333333333 "},
      {2.0 / 3, " .6666666666666666 "},
      {1e15, " 1000000000000000 "},
      {1e16, " 1D+16 "},
      {1e17, " 1D+17 "},
      {123456789012345678.0, " 1.234567890123457D+17 "},
      {1e-16, " .0000000000000001 "},
      {1.5e-16, " 1.5D-16 "},
      {1e300, " 1D+300 "},
      {-2.5, "-2.5 "},
      {-0.5, "-.5 "},
      {0, " 0 "},
      {-0.0, " 0 "},
      {25000, " 25000 "},                                 // never grouped
      {9007199254740992.0, " 9007199254740992 "},         // 2^53
      {2251799813685248.5, " 2251799813685248 "},         // half a unit beyond the 16th digit
      {1234567890123456, " 1234567890123456 "},           // 16 digits before the point
      {0.1234567890123456, " .1234567890123456 "},        // 16 places after it
      {1.234567890123456e-2, " 1.234567890123456D-02 "},  // 17 places
      {1e-5, " .00001 "},
      {-1e-100, "-1D-100 "},
      {-std::numeric_limits<double>::max(),
       "-1.797693134862316D+308 "},  // the widest item, 24 characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatReal(c.value), c.expected) << c.value;
  }
}

TEST(FormatReal, TheFailureReportRowOfFourNumbers) {
  const base::Text line =
      formatReal(4195835) + formatReal(3145727) + formatReal(4195835 - 0x1p-30) + formatReal(1);
  EXPECT_EQ(line, " 4195835  3145727  4195834.999999999  1 ");
  EXPECT_EQ(line.size(), 40u);
}

}  // namespace
}  // namespace number
