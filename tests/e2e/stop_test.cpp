// Stopping the program: the break key and the break signals, the pause, and the signals that end
// or resize it. Whatever the way out, the terminal is
// given back as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/redirected_run.h"
#include "support/e2e/session_checks.h"

namespace e2e {
namespace {

using support::PrintTo;

// The screen without two of its rows, for finding the panel that a message was written below.
TerminalScreen withoutRows(TerminalScreen screen, int first, int last) {
  for (int row = first; row <= last && row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column)
      screen.cell(row, column).characters.assign(1, U' ');
  }
  return screen;
}

struct BreakCase {
  const char* name;
  const char* keys;  // typed on the terminal
  int signal;        // or sent from outside
};

class BreakTest : public ::testing::TestWithParam<BreakCase> {};

// "*Break*" goes at the cursor, the row below the last panel line drawn, and the closing notice
// on the next row; only a key typed after the notice appeared ends the wait, and the program
// then ends with the cursor below the notice.
TEST_P(BreakTest, StopsWithTheBreakMessageAndTheClosingNotice) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  if (GetParam().signal != 0) session.signal(GetParam().signal);
  session.send(GetParam().keys);
  ASSERT_TRUE(session.waitForText(kClosingNotice)) << session.screen().text();
  const TerminalScreen notice = session.screen();
  const int breakRow = rowStartingWith(notice, "*Break*");
  ASSERT_GT(breakRow, 0) << notice.text();
  EXPECT_EQ(notice.rowText(breakRow), "*Break*");
  EXPECT_EQ(notice.rowText(breakRow + 1), kClosingNotice);
  const TerminalScreen panel = withoutRows(notice, breakRow, breakRow + 1);
  if (const auto count = refreshPanelCount(panel, window)) {
    EXPECT_EQ(breakRow, refreshPanelPlace(*count / 25000).row + 6) << notice.text();
  }  // else the break came in the middle of a redraw

  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(300))) << "the notice waits for a key";
  session.send("k");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  EXPECT_EQ(session.screen().cursor, (Position{std::min(breakRow + 2, 24), 1}));
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(Ways, BreakTest,
                         ::testing::Values(BreakCase{"CtrlBackslash", "\x1c", 0},
                                           BreakCase{"KeysTypedWithTheBreak",
                                                     "\x1c"
                                                     "abc\r",
                                                     0},
                                           BreakCase{"Sigquit", "", SIGQUIT}),
                         support::kCaseName);

// Waits until the paused program has stopped drawing and gives the frozen screen.
TerminalScreen frozenScreen(const PtySession& session) {
  EXPECT_TRUE(session.waitForQuiet(Milliseconds(300))) << "the screen never stood still";
  return session.screen();
}

// Ctrl+] pauses at the next check: the screen stands still as that check found it (a redraw may
// be half done: the panel's lines have checks between them), and the program waits without using
// the processor. The key that ends the pause, ESC here, is consumed and does not cancel the test.
TEST(PauseTest, FreezesTheScreenUntilAKeyThatIsThenConsumed) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  session.send("\x1d");
  const TerminalScreen frozen = frozenScreen(session);
  const auto count = refreshPanelCount(frozen, window);  // none while a redraw is half done
  const Milliseconds before = session.cpuTime();
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(500)));
  EXPECT_LT((session.cpuTime() - before).count(), 100) << "a paused program uses no processor";
  EXPECT_EQ(session.screen().text(), frozen.text());

  session.send("\x1b");
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen& s) { return s.text() != frozen.text(); }))
      << "the test goes on after the pause";
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(200))) << "the ESC that ended the pause is gone";
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  const auto finalCount =
      iterationCountOf(session.screen().rowText(14, Trailing::Keep).substr(24, 35));
  ASSERT_TRUE(finalCount.has_value()) << session.screen().text();
  EXPECT_GT(*finalCount, count.value_or(0));
  expectTerminalGivenBack(session);
}

// The break key during a pause ends the pause and nothing more.
TEST(PauseTest, EndsOnTheBreakKeyWhichThenDoesNotStop) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  session.send("\x1d");
  const TerminalScreen frozen = frozenScreen(session);
  session.send("\x1c");
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen& s) { return s.text() != frozen.text(); }))
      << "the test goes on after the pause";
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(200)));
  EXPECT_FALSE(session.screen().contains("*Break*"));
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().contains(kBanner));
  expectTerminalGivenBack(session);
}

class EndingSignalTest : public ::testing::TestWithParam<int> {};

// Every signal whose default action ends the process and that can be caught ends the program at
// once, without the closing notice, the terminal given back, and the program dies by the signal
// (SIGTERM and SIGHUP through the close-down, the others from their handler).
TEST_P(EndingSignalTest, EndsAtOnceAndDiesByTheSignal) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  session.signal(GetParam());
  ASSERT_EQ(session.waitExit(), ExitStatus::killedBy(GetParam()));
  EXPECT_FALSE(session.screen().contains(kClosingNotice));
  EXPECT_FALSE(session.screen().contains(" in line No line number")) << "no run-time error report";
  expectTerminalGivenBack(session);
}

// The table: the two termination signals, the crashes, the alarms and limits, the user
// signals, SIGPIPE sent from outside, and every real-time signal.
std::vector<int> everyCatchableFatalSignal() {
  std::vector<int> signals = {SIGHUP,  SIGTERM,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                              SIGSEGV, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

std::string signalName(int signal) {
  if (signal >= SIGRTMIN) return "RTMIN" + std::to_string(signal - SIGRTMIN);
  return sigabbrev_np(signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::ValuesIn(everyCatchableFatalSignal()),
                         support::caseNamedBy(signalName));

// A larger window after SIGWINCH is repainted whole: the program's screen and blue around it.
TEST(ResizeTest, RepaintsTheResizedTerminal) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  session.resize(30, 100);
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return refreshPanelCount(s, window).has_value() && allYellowOnBlue(s);
  })) << session.screen().text();
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  window.close();
  const TerminalScreen last = session.screen();
  const auto count = iterationCountOf(last.rowText(14, Trailing::Keep).substr(24, 35));
  ASSERT_TRUE(count.has_value()) << last.text();
  EXPECT_TRUE(showsExactly(last, 8, 25, cancelScreen(*count), window));
  EXPECT_TRUE(allYellowOnBlue(last));
  expectTerminalGivenBack(session);
}

// With standard output redirected, a break writes "*Break*" there after the panels printed so
// far, and no closing notice follows.
TEST(RedirectedStopTest, BreakGoesToStandardOutputWithoutTheClosingNotice) {
  TemporaryPath output;
  SessionOptions options;
  options.standardOutputPath = output.path();
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) {
    return output.contents().find(iterationLine(25000)) != std::string::npos;
  })) << "no refresh panel printed";
  session.signal(SIGQUIT);
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  window.close();
  std::string printed = output.contents();
  ASSERT_TRUE(printed.ends_with("*Break*"))
      << printed.substr(printed.size() - std::min<std::size_t>(printed.size(), 300));
  printed.erase(printed.size() - 7);
  EXPECT_EQ(printed.find(kClosingNotice), std::string::npos);
  EXPECT_FALSE(session.screen().contains(kClosingNotice));
  const auto lines = crLfLines(printed.substr(0, printed.rfind("\r\n") + 2));
  ASSERT_TRUE(lines.has_value());
  ASSERT_GE(lines->size(), 11u);
  EXPECT_TRUE(linesMatch(std::vector<std::string>(lines->begin(), lines->begin() + 11),
                         openingPanel() + refreshPanel(25000), window));
  expectTerminalGivenBack(session);
}

// With standard input redirected, the terminal is still the keyboard of the control keys: it is
// in raw mode, so what is typed neither shows on the screen nor stops anything (ESC is an ordinary
// key there), and the break key stops the program even while its key poll waits for input, with
// no closing notice.
TEST(RedirectedStopTest, TheTerminalStaysTheKeyboardOfTheControlKeys) {
  SessionOptions options;
  options.inputPipe = true;  // stays empty: the first pass waits in its key poll
  PtySession session(options);
  ASSERT_TRUE(session.waitFor([](const TerminalScreen& s) {
    return s.rowText(6).starts_with("Now    : ");
  })) << session.screen().text();
  // The whole frame, not the part of it that has arrived when row 6 shows.
  ASSERT_TRUE(session.waitForQuiet(Milliseconds(100))) << "the screen never stood still";
  const TerminalScreen opening = session.screen();
  const termios modes = session.modes();
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the terminal is not in raw mode";

  session.send("ab\x1b");
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(300)));
  EXPECT_EQ(session.screen().text(), opening.text()) << "typed keys showed on the screen";

  session.send("\x1c");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0)) << session.screen().text();
  const TerminalScreen last = session.screen();
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(last.rowText(row), opening.rowText(row)) << row;
  EXPECT_EQ(last.rowText(7), "*Break*");
  EXPECT_FALSE(last.contains(kClosingNotice));
  EXPECT_EQ(last.cursor, (Position{8, 1})) << "the shell's prompt would go over \"*Break*\"";
  expectTerminalGivenBack(session);
}

}  // namespace
}  // namespace e2e
