#include <gtest/gtest.h>

#include "number/decimal_digits.h"

namespace number {
namespace {

constexpr const char* kIterationField = "###,###,###,###,###,###";

TEST(FormatUsing, TheIterationField) {
  struct Case {
    double value;
    int blanks;  // before the visible characters
    base::Text visible;
  };
  const Case cases[] = {
      {1, 22, "1"},
      {999, 20, "999"},
      {1000, 18, "1,000"},
      {25000, 17, "25,000"},
      {1250000, 14, "1,250,000"},
      {9007199254740992.0, 2, "9,007,199,254,740,992"},      // 2^53
      {123456789012345678.0, 0, "123,456,789,012,345,700"},  // held as 123456789012345680
      {1e18, 0, "%1,000,000,000,000,000,000"},
      {1e20, 0, "%100,000,000,000,000,000,000"},
      {1e21, 0, "% 1000000000000000000000D+00"},
      {-1e21, 0, "%-1000000000000000000000D+00"},
      {1.5e22, 0, "% 1500000000000000000000D+01"},
      {1e300, 0, "% 1000000000000000000000D+%9"},  // the tens digit of 279
      {0, 22, "0"},
      {-0.0, 22, "0"},
      {2.5, 22, "3"},
      {0.5, 22, "1"},
      {0.49, 22, "0"},
      {0.01, 22, "0"},
      {-0.3, 21, "-0"},
      {-1234, 17, "-1,234"},
      {-999999.5, 13, "-1,000,000"},  // rounding carries into a new group
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatUsing(kIterationField, c.value), base::Text(c.blanks, ' ') + c.visible)
        << c.value;
  }
}

TEST(FormatUsing, TheProgramsLines) {
  const base::Text failure = formatUsing("Failure after ###,###,###,###,###,### iterations!", 1);
  EXPECT_EQ(failure, "Failure after" + base::Text(23, ' ') + "1 iterations!");
  EXPECT_EQ(failure.size(), 49u);

  const base::Text iteration = formatUsing("Iteration  ###,###,###,###,###,### ", 25000);
  EXPECT_EQ(iteration, "Iteration" + base::Text(19, ' ') + "25,000 ");
  EXPECT_EQ(iteration.size(), 35u);

  // An overflowing number pushes the literals after it to the right.
  EXPECT_EQ(formatUsing("Iteration  ###,###,###,###,###,### ", 1e18),
            "Iteration  %1,000,000,000,000,000,000 ");
}

// A count as a whole number: every digit, past the 16 that a double's text keeps, in the layouts
// of a double's.
TEST(FormatUsing, WholeNumbersKeepEveryDigit) {
  struct Case {
    base::Text format;
    std::uint64_t value;
    base::Text expected;
  };
  const Case cases[] = {
      {kIterationField, 0, base::Text(22, ' ') + "0"},
      {kIterationField, 25000, base::Text(17, ' ') + "25,000"},
      {kIterationField, 9007199254740993, "  9,007,199,254,740,993"},  // 2^53 + 1
      {kIterationField, 999999999999999999, "999,999,999,999,999,999"},
      {kIterationField, 1000000000000000001, "%1,000,000,000,000,000,001"},
      {kIterationField, 18446744073709551615u, "%18,446,744,073,709,551,615"},
      {"#####", 1234567890, "% 1235D+06"},  // too wide: the exponent layout, as for a double
      {"#####", 12345678901, "% 1235D+07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatUsing(c.format, c.value), c.expected) << c.format << " " << c.value;
  }
}

TEST(FormatUsing, OtherFields) {
  struct Case {
    base::Text format;
    double value;
    base::Text expected;
  };
  const Case cases[] = {
      {"######", 1234567, "%1234567"},     // no ',' in the run: no grouping
      {"#,#####", 1234567, "%1,234,567"},  // a ',' anywhere groups by three from the right
      {"######,", 1234, "  1,234"},
      {",## items", 5, ", 5 items"},        // a ',' before the first '#' is a literal
      {"a#b#", 7, "a7b#"},                  // the field ends at the first other character
      {"#####", 123456789, "%123456789"},   // 4 characters too wide
      {"#####", 1234567890, "% 1235D+06"},  // 5 too wide: rounded to w - 1 digits
      {"#####", -9999999999.0, "%-1000D+07"},
      {"#", 7, "7"},
      {"no field", 7, "no field"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatUsing(c.format, c.value), c.expected) << c.format << " " << c.value;
  }
}

}  // namespace
}  // namespace number
