// The start-up choice of the arithmetic path from the environment, and its echo.
#include "arithmetic/arithmetic_mode.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arithmetic {
namespace {

using support::PrintTo;

// One environment with the mode and echo expected from it; the flawed divider is not asked for in
// these cases.
struct ChoiceCase {
  const char* name;
  std::vector<const char*> environment;  // without the terminating null
  ArithmeticMode mode;
  const char* echo;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name for the
// parameter.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

// The software cases fix how the value is cut: only leading spaces go, so a trailing space or a
// tab stays. The hardware cases are near misses of the prefix, in case, position or length.
const ChoiceCase kChoices[] = {
    {"Value", {"HOME=/root", "NO87=x"}, ArithmeticMode::Software, "x"},
    {"Empty", {"NO87="}, ArithmeticMode::Software, ""},
    {"OnlyBlanks", {"NO87=   "}, ArithmeticMode::Software, ""},
    {"LeadingBlanksSkipped", {"NO87=  abc def "}, ArithmeticMode::Software, "abc def "},
    {"TabIsNotABlank", {"NO87=\tx"}, ArithmeticMode::Software, "\tx"},
    {"FirstEntryCounts", {"NO87=first", "NO87=second"}, ArithmeticMode::Software, "first"},
    {"NoEntry", {"PATH=/bin", "TERM=xterm"}, ArithmeticMode::Hardware, ""},
    {"EmptyEnvironment", {}, ArithmeticMode::Hardware, ""},
    {"LowerCase", {"no87=x"}, ArithmeticMode::Hardware, ""},
    {"NotAtTheStart", {"XNO87=x"}, ArithmeticMode::Hardware, ""},
    {"NameWithoutEquals", {"NO87"}, ArithmeticMode::Hardware, ""},
    {"LongerName", {"NO87X=x"}, ArithmeticMode::Hardware, ""},
};

class ChooseArithmetic : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseArithmetic, FindsNo87) {
  const ChoiceCase& c = GetParam();
  // A copy, since the parameter is const and the scan needs a null entry to stop at. For
  // EmptyEnvironment that null is the only entry.
  std::vector<const char*> environment = c.environment;
  environment.push_back(nullptr);
  const ArithmeticChoice choice = chooseArithmetic(environment.data());
  EXPECT_EQ(choice.mode, c.mode);
  EXPECT_EQ(choice.echo, c.echo);
}

INSTANTIATE_TEST_SUITE_P(Environments, ChooseArithmetic, ::testing::ValuesIn(kChoices),
                         support::kCaseName);

// Here the array pointer itself is null, unlike EmptyEnvironment, which passes an array holding
// just the terminator.
TEST(ChooseArithmetic, NoEnvironmentAtAll) {
  EXPECT_EQ(chooseArithmetic(nullptr).mode, ArithmeticMode::Hardware);
}

// The flawed divider, asked for on the command line, is chosen with NO87 or without it; NO87
// still gives its echo.
TEST(ChooseArithmetic, FlawedDividerWithOrWithoutNo87) {
  const char* with[] = {"NO87=  abc", nullptr};
  const char* without[] = {"PATH=/bin", nullptr};
  const ArithmeticChoice withNo87 = chooseArithmetic(with, true);
  EXPECT_EQ(withNo87.mode, ArithmeticMode::FlawedDivider);
  EXPECT_EQ(withNo87.echo, "abc");
  const ArithmeticChoice withoutNo87 = chooseArithmetic(without, true);
  EXPECT_EQ(withoutNo87.mode, ArithmeticMode::FlawedDivider);
  EXPECT_EQ(withoutNo87.echo, "");
}

TEST(EchoLine, IsTheTextAndCrLf) {
  const char* environment[] = {"NO87=  abc", nullptr};
  EXPECT_EQ(echoLine(chooseArithmetic(environment)), "abc\r\n");
}

// The skipping of blanks stops at the string's end and leaves an empty echo, so not even CR LF is
// written, although the software path is chosen.
TEST(EchoLine, IsEmptyForBlanks) {
  const char* environment[] = {"NO87=   ", nullptr};
  EXPECT_EQ(echoLine(chooseArithmetic(environment)), "");
}

}  // namespace
}  // namespace arithmetic
