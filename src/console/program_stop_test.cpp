#include "console/program_stop.h"

#include <gtest/gtest.h>

#include "arithmetic/ext80.h"

namespace console {
namespace {

namespace flag = arithmetic::flag;

// The x87 takes an invalid operation before a division by zero, and that before an overflow;
// the masked exceptions never decide.
TEST(ProgramStopTest, ArithmeticErrorTakesTheExceptionsInTheX87sPriority) {
  struct Case {
    std::uint8_t raised;
    int error;
  };
  const Case cases[] = {
      {flag::kInvalid, stop::kOverflow},
      {flag::kZeroDivide, stop::kDivisionByZero},
      {flag::kOverflow, stop::kOverflow},
      {flag::kInvalid | flag::kZeroDivide, stop::kOverflow},
      {flag::kZeroDivide | flag::kOverflow, stop::kDivisionByZero},
      {flag::kOverflow | flag::kInexact, stop::kOverflow},
      {flag::kDenormal | flag::kUnderflow | flag::kInexact, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(arithmeticError(c.raised), c.error) << int(c.raised);
}

}  // namespace
}  // namespace console
