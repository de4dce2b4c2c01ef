// NO87 chooses the software arithmetic and echoes its value before anything else is written.
#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/redirected_run.h"

namespace e2e {
namespace {

using support::PrintTo;

struct ChoiceCase {
  const char* name;
  EnvironmentChanges environment;
  // When empty, the prefix check passes trivially and the panel comparison must account for the
  // whole output, so a stray echo still fails.
  std::string echo;  // the first bytes of standard output
};

class ArithmeticChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ArithmeticChoiceTest, EchoesNo87AndRunsTheTest) {
  RedirectedOptions options;
  // 24999 keys and the ESC make 25000, the count both later screens are expected to show.
  options.input = std::string(24999, 'k') + "\x1b";  // a redraw, then ESC
  options.environment = GetParam().environment;
  ClockWindow window = ClockWindow::openNow();
  const RedirectedResult result = runRedirected(options);
  window.close();
  EXPECT_EQ(result.status, ExitStatus::exited(0));
  // Fatal, because substr below would throw on an output shorter than the echo.
  ASSERT_EQ(result.output.substr(0, GetParam().echo.size()), GetParam().echo);
  const auto lines = crLfLines(result.output.substr(GetParam().echo.size()));
  ASSERT_TRUE(lines.has_value());
  EXPECT_TRUE(
      linesMatch(*lines, openingPanel() + refreshPanel(25000) + cancelScreen(25000), window));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ArithmeticChoiceTest,
    ::testing::Values(ChoiceCase{"Unset", {{"NO87", std::nullopt}}, ""},
                      ChoiceCase{"LeadingBlanksSkipped", {{"NO87", "  abc"}}, "abc\r\n"},
                      ChoiceCase{"BlanksOnly", {{"NO87", "   "}}, ""},
                      ChoiceCase{"Empty", {{"NO87", ""}}, ""},
                      ChoiceCase{"LowerCaseIsNotIt", {{"no87", "x"}}, ""}),
    support::kCaseName);

}  // namespace
}  // namespace e2e
