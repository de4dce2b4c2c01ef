// Stopping the program: the break key and the break signals, the pause, the printer echo and its
// faults, and the signals that end, stop or resize it. Whatever the way out, the terminal is
// given back as it was found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/panel_texts.h"
#include "e2e/pty_session.h"
#include "e2e/redirected_run.h"
#include "e2e/session_checks.h"

namespace e2e {
namespace {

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
                                           BreakCase{"Sigint", "", SIGINT},
                                           BreakCase{"Sigquit", "", SIGQUIT}),
                         [](const auto& test) { return std::string(test.param.name); });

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

// Whether the lines are whole panel lines in their order, as a printer echo of refresh panels
// gives them: it starts and ends between two lines, and the counts go up by 25,000.
::testing::AssertionResult arePanelLines(const std::vector<std::string>& lines,
                                         const ClockWindow& window) {
  std::optional<std::size_t> kind;
  std::optional<std::uint64_t> lastCount;
  for (const std::string& line : lines) {
    const std::vector<ExpectedLine> panel = refreshPanel(0);
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < panel.size(); ++k) {
      const bool match = k == 5           ? iterationCountOf(line).has_value()
                         : panel[k].clock ? bool(isClockLine(line, panel[k].text, window))
                                          : line == panel[k].text;
      if (match) found = k;
    }
    if (!found || (kind && *found != (*kind + 1) % 6)) {
      return ::testing::AssertionFailure() << "\"" << line << "\" is not the next panel line";
    }
    kind = found;
    if (*found == 5) {
      const std::uint64_t count = *iterationCountOf(line);
      if (lastCount && count != *lastCount + 25000) {
        return ::testing::AssertionFailure() << "count " << count << " after " << *lastCount;
      }
      lastCount = count;
    }
  }
  return ::testing::AssertionSuccess();
}

// Ctrl+^ switches the echo on at the next check and a second Ctrl+^ off again: what the panels
// write in between goes to the printer (here a file) with CR LF line ends.
TEST(PrinterEchoTest, CopiesWhatIsWrittenToThePrinterUntilSwitchedOff) {
  TemporaryPath printer;
  SessionOptions options;
  options.environment["QUOTRUN_PRINTER"] = printer.path();
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  waitForRefreshPanel(session, window);
  EXPECT_EQ(printer.contents(), "");
  session.send("\x1e");
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen&) {
    return printer.contents().find(iterationLine(0).substr(0, 11)) != std::string::npos;
  })) << "nothing echoed";
  session.send("\x1e");
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(200)));
  const std::string echoed = printer.contents();
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(300)));
  EXPECT_EQ(printer.contents().size(), echoed.size()) << "the second Ctrl+^ ends the echo";
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  window.close();
  EXPECT_EQ(printer.contents().size(), echoed.size()) << "the cancel screen is not echoed";
  const auto lines = crLfLines(echoed);
  ASSERT_TRUE(lines.has_value()) << ::testing::PrintToString(echoed);
  EXPECT_TRUE(arePanelLines(*lines, window));
}

// A printer that is out of paper (writes to /dev/full fail with ENOSPC): the first character
// echoed gives the run-time error report, then the closing notice, and status 2.
// What addr2line says of an offset into the program (hexadecimal digits, without 0x).
std::string sourceLineOf(const std::string& offset) {
  const std::string command = std::string("addr2line -i -e ") + QUOTRUN_BINARY + " 0x" + offset;
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

TEST(PrinterEchoTest, ReportsAPrinterOutOfPaper) {
  SessionOptions options;
  options.environment["QUOTRUN_PRINTER"] = "/dev/full";
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  waitForRefreshPanel(session, window);
  session.send("\x1e");
  ASSERT_TRUE(session.waitForText(kClosingNotice)) << session.screen().text();
  const TerminalScreen report = session.screen();
  const int reportRow = rowStartingWith(report, "Out of paper");
  ASSERT_GT(reportRow, 0) << report.text();
  EXPECT_TRUE(std::regex_match(
      report.rowText(reportRow),
      std::regex("Out of paper in line No line number in module QUOTRUN  at address "
                 "[0-9A-F]{4}:[0-9A-F]{4}")))
      << report.rowText(reportRow);
  // The address names the line of the division test's code that made the failing call.
  const std::string row = report.rowText(reportRow);
  const std::string address = row.substr(row.size() - 9, 4) + row.substr(row.size() - 4);
  EXPECT_THAT(sourceLineOf(address), ::testing::HasSubstr("src/divtest/")) << address;
  EXPECT_EQ(report.rowText(reportRow + 2), kClosingNotice);
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(200)));
  session.send(" ");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(2));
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
                         [](const auto& test) { return signalName(test.param); });

// SIGTSTP gives the terminal back and stops; SIGCONT takes it again and repaints the whole
// screen over what was written to the terminal in between.
TEST(JobControlTest, GivesTheTerminalBackWhileStoppedAndRepaintsOnContinue) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  waitForRefreshPanel(session, window);
  session.signal(SIGTSTP);
  ASSERT_TRUE(session.waitFor([&](const TerminalScreen&) { return session.processState() == 'T'; }))
      << "not stopped: " << session.processState();
  EXPECT_TRUE(
      session.waitFor([](const TerminalScreen& s) { return s.cursorVisible && s.autoWrap; }));
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));

  session.writeToTerminal("\x1b[0m\x1b[2J\x1b[H[1]+  Stopped\r\n$ fg\r\n");
  session.signal(SIGCONT);
  EXPECT_TRUE(session.waitFor([&](const TerminalScreen& s) {
    return refreshPanelCount(s, window).has_value() && allYellowOnBlue(s) && !s.cursorVisible;
  })) << session.screen().text();
  EXPECT_FALSE(sameModes(session.foundModes(), session.modes())) << "raw again";
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().contains(kBanner));
  expectTerminalGivenBack(session);
}

// A larger window after SIGWINCH is repainted whole: the program's screen and blue around it.
TEST(JobControlTest, RepaintsTheResizedTerminal) {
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
  session.signal(SIGINT);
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
// in raw mode, so what is typed neither shows on the screen nor stops anything (Ctrl+C is an
// ordinary key), and the break key stops the program even while its key poll waits for input,
// with no closing notice.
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

  session.send("ab\x1b\x03");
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
