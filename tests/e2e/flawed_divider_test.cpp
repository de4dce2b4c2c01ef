// quotrun --flawed-divider: the test on the model of the flawed divider fails on its first pass,
// with the failure report and status 1, on the terminal and with redirected output.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/redirected_run.h"

namespace e2e {
namespace {

using support::PrintTo;

// The report's first two lines: the pass, then the dividend, the divisor, the wrong product and
// the count, each number followed by a blank.
const std::vector<std::string> kReport = {
    "Failure after                       1 iterations!",
    " 4195835  3145727  4195579  1 ",
};

// Whether `line` is "Started at <time> on <date> Ended at <time> on <date>", both readings of the
// clock within the window, the start being `start` ("mm-dd-yyyy @ hh:mm:ss") when it is given.
::testing::AssertionResult isTimesLine(std::string_view line, const ClockWindow& window,
                                       std::string_view start = {}) {
  constexpr std::string_view kStarted = "Started at ";
  constexpr std::string_view kEnded = " Ended at ";
  constexpr std::size_t kReading = 8 + 4 + 10;  // "hh:mm:ss on mm-dd-yyyy"
  if (line.size() != kStarted.size() + kReading + kEnded.size() + kReading ||
      !line.starts_with(kStarted) ||
      line.substr(kStarted.size() + kReading, kEnded.size()) != kEnded) {
    return ::testing::AssertionFailure() << "\"" << line << "\" is not the start and end times";
  }
  // Each reading as a clock line: "mm-dd-yyyy @ hh:mm:ss".
  const auto asClockLine = [&](std::size_t at) {
    const std::string_view reading = line.substr(at, kReading);
    if (reading.substr(8, 4) != " on ") return std::string("not a reading");
    return std::string(reading.substr(12)) + " @ " + std::string(reading.substr(0, 8));
  };
  const std::string started = asClockLine(kStarted.size());
  const std::string ended = asClockLine(kStarted.size() + kReading + kEnded.size());
  for (const std::string& reading : {started, ended}) {
    if (auto clock = isClockLine(reading, "", window); !clock)
      return clock << " in \"" << line << "\"";
  }
  if (!start.empty() && started != start) {
    return ::testing::AssertionFailure()
           << "the report starts at " << started << ", the panel at " << start;
  }
  return ::testing::AssertionSuccess();
}

// On the terminal: the screen cleared, the report at rows 12 to 14 in yellow on blue, the shell
// carrying on below it, status 1.
TEST(FlawedDividerTest, FailsOnTheFirstPassOnTheTerminal) {
  SessionOptions options;
  options.arguments = {"--flawed-divider"};
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(1)) << session.screen().text();
  window.close();
  const TerminalScreen screen = session.screen();
  ASSERT_TRUE(isTimesLine(screen.rowText(14), window)) << screen.text();
  const std::vector<ExpectedLine> report = {exactly(kReport[0]), exactly(kReport[1]),
                                            exactly(screen.rowText(14))};
  EXPECT_TRUE(showsExactly(screen, 12, 1, report, window));
  EXPECT_TRUE(allYellowOnBlue(screen));
  EXPECT_EQ(screen.cursor, (Position{15, 1}));
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
}

struct RedirectedCase {
  const char* name;
  EnvironmentChanges environment;
  std::string echo;  // NO87's echo, the first bytes of the output
};

class FlawedDividerRedirectedTest : public ::testing::TestWithParam<RedirectedCase> {};

// Redirected: the opening panel, then the report, in lines that end in CR LF; with NO87 set its
// echo comes first, as in any run.
TEST_P(FlawedDividerRedirectedTest, PrintsTheOpeningPanelThenTheReport) {
  RedirectedOptions options;
  options.arguments = {"--flawed-divider"};
  options.input = std::string(10, '\0');
  options.environment = GetParam().environment;
  ClockWindow window = ClockWindow::openNow();
  const RedirectedResult result = runRedirected(options);
  window.close();
  EXPECT_EQ(result.status, ExitStatus::exited(1));
  EXPECT_EQ(result.errors, "");
  ASSERT_EQ(result.output.substr(0, GetParam().echo.size()), GetParam().echo);
  const auto lines = crLfLines(result.output.substr(GetParam().echo.size()));
  ASSERT_TRUE(lines.has_value()) << ::testing::PrintToString(result.output);
  const std::vector<ExpectedLine> opening = openingPanel();
  ASSERT_EQ(lines->size(), opening.size() + 3) << ::testing::PrintToString(result.output);
  const std::vector<std::string> panel(lines->begin(), lines->begin() + opening.size());
  EXPECT_TRUE(linesMatch(panel, opening, window));
  EXPECT_EQ((*lines)[opening.size()], kReport[0]);
  EXPECT_EQ((*lines)[opening.size() + 1], kReport[1]);
  // The start in the report is the one the opening panel showed.
  const std::string& startedLine = (*lines)[3];
  EXPECT_TRUE(isTimesLine((*lines)[opening.size() + 2], window,
                          startedLine.substr(startedLine.find(": ") + 2)));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, FlawedDividerRedirectedTest,
    ::testing::Values(RedirectedCase{"WithoutNo87", {{"NO87", std::nullopt}}, ""},
                      RedirectedCase{"WithNo87", {{"NO87", " abc"}}, "abc\r\n"}),
    support::kCaseName);

}  // namespace
}  // namespace e2e
