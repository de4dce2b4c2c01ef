// Interrupts as Unix users expect them: SIGINT, and Ctrl+C typed on the terminal, end the run as
// the break does ("*Break*"), then by SIGINT itself, so that the shell or the loop that ran the
// program stops too.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/session_checks.h"

namespace e2e {
namespace {

using support::PrintTo;

struct InterruptCase {
  const char* name;
  const char* keys;  // typed on the terminal
  int signal;        // or sent from outside
  bool kittyKeyboard;
};

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

// "*Break*" at the cursor, no closing notice to wait for a key, the terminal given back, and the
// end by SIGINT; in a pause as well, which the interrupt ends.
TEST_P(InterruptTest, BreaksThenEndsBySigint) {
  SessionOptions options;
  options.kittyKeyboard = GetParam().kittyKeyboard;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  waitForRefreshPanel(session, window);
  if (GetParam().signal != 0) session.signal(GetParam().signal);
  session.send(GetParam().keys);
  ASSERT_EQ(session.waitExit(), ExitStatus::killedBy(SIGINT)) << session.screen().text();
  const TerminalScreen last = session.screen();
  const int breakRow = rowStartingWith(last, "*Break*");
  ASSERT_GT(breakRow, 0) << last.text();
  EXPECT_EQ(last.rowText(breakRow), "*Break*");
  EXPECT_FALSE(last.contains(kClosingNotice)) << last.text();
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(Ways, InterruptTest,
                         ::testing::Values(InterruptCase{"Sigint", "", SIGINT, false},
                                           InterruptCase{"CtrlC", "\x03", 0, false},
                                           InterruptCase{"CtrlCOfTheKeyboardProtocol", "\x1b[99;5u",
                                                         0, true},
                                           InterruptCase{"CtrlCInAPause", "\x1d\x03", 0, false},
                                           InterruptCase{"SigintInAPause", "\x1d", SIGINT, false}),
                         support::kCaseName);

// An interactive bash at its prompt, $Q the program.
SessionOptions bashWithProgram() {
  SessionOptions options = interactiveBash();
  options.environment["Q"] = QUOTRUN_BINARY;
  return options;
}

// A loop of runs, one a core as the manual page has it, stopped by one Ctrl+C: the run dies by
// SIGINT, and the shell then stops the loop too instead of starting the next run.
TEST(InterruptTest, OneCtrlCStopsALoopOfRuns) {
  PtySession session(bashWithProgram());
  ASSERT_TRUE(session.waitForText("$ ")) << session.screen().text();
  session.send(
      "for run in 1 2 3; do \"$Q\" --passes=1T --quiet > /dev/null; echo \"run $run: status "
      "$?\"; done; echo loop-went-on\r");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("Ctrl+C " + std::to_string(run));
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return bool(allYellowOnBlue(s)) && programHasTheTerminal(session);
    })) << session.screen().text();
    if (run == 2) break;
    session.send("\x03");
    ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
      return !programHasTheTerminal(session) && s.contains("$ ");
    })) << session.screen().text();
    session.send("echo \"status=$?\"\r");
    ASSERT_TRUE(session.waitForText("status=130")) << session.screen().text();
    EXPECT_FALSE(session.screen().contains("run 1: status"));
    EXPECT_FALSE(session.screen().contains("loop-went-on"));
    // Once more, to see that the shell took its terminal back whole.
    session.send("\"$Q\" --passes=1T --quiet > /dev/null\r");
  }
  session.send("\x03");
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return !programHasTheTerminal(session) && s.contains("$ ");
  })) << session.screen().text();
  session.send("exit\r");
  EXPECT_EQ(session.waitExit(), ExitStatus::exited(130));
}

}  // namespace
}  // namespace e2e
