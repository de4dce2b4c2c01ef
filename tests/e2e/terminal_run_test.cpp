// The program in a terminal: the panels it shows, the keys that do and do not end it, and the
// terminal it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/e2e/panel_texts.h"
#include "support/e2e/pty_session.h"
#include "support/e2e/session_checks.h"

namespace e2e {
namespace {

using support::PrintTo;

struct TerminalSize {
  int rows;
  int columns;
  friend void PrintTo(const TerminalSize& s, std::ostream* os) {
    *os << s.columns << "x" << s.rows;
  }
};

class TerminalSizeTest : public ::testing::TestWithParam<TerminalSize> {};

// With keys from a pipe that stays empty, the first pass waits in its key poll, so the opening
// panel stands still on the terminal; an ESC from the pipe then cancels the test on pass 1. The
// program's screen is 80 x 25 on a terminal of 24 rows (clipped) and 80 x 43 on one of 43 rows;
// on a wider terminal the cells beyond column 80 are blue too.
TEST_P(TerminalSizeTest, ShowsTheOpeningPanelThenTheCancelScreen) {
  SessionOptions options;
  options.rows = GetParam().rows;
  options.columns = GetParam().columns;
  options.inputPipe = true;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  const auto openingShown = [&](const TerminalScreen& s) {
    return s.rowText(6).starts_with("Now    : ") && allYellowOnBlue(s);
  };
  ASSERT_TRUE(session.waitFor(openingShown)) << session.screen().text();
  window.close();
  const TerminalScreen opening = session.screen();
  EXPECT_TRUE(showsExactly(opening, 2, 1, openingPanel(), window));
  EXPECT_FALSE(opening.cursorVisible);
  EXPECT_FALSE(opening.autoWrap);
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(100)));

  session.sendInput("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  window.close();
  const TerminalScreen last = session.screen();
  EXPECT_TRUE(showsExactly(last, 8, 25, cancelScreen(1), window));
  EXPECT_TRUE(allYellowOnBlue(last));
  EXPECT_EQ(last.rowText(12).substr(24 + 13), opening.rowText(5).substr(9))
      << "the cancel screen shows the start of the opening panel";
  expectTerminalGivenBack(session, Position{15, 1});
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSizeTest,
                         ::testing::Values(TerminalSize{25, 80}, TerminalSize{24, 80},
                                           TerminalSize{43, 132}),
                         support::caseNamedBy([](const TerminalSize& s) {
                           return std::to_string(s.columns) + "x" + std::to_string(s.rows);
                         }));

TEST(TerminalRunTest, RedrawsThePanelAtItsPlacesAndEndsOnEscape) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  const std::uint64_t count = waitForRefreshPanel(session, window, true);
  EXPECT_FALSE(session.screen().cursorVisible);
  EXPECT_FALSE(session.screen().autoWrap);
  cancelAndCheck(session, window, count);
  const std::vector<std::string> sequences = session.keyboardModeSequences();
  ASSERT_FALSE(sequences.empty()) << "the program asks for the keyboard protocol";
  EXPECT_EQ(sequences.front(), "?u");
  EXPECT_TRUE(std::none_of(sequences.begin(), sequences.end(), [](const std::string& s) {
    return s.front() == '>';
  })) << "a terminal that does not answer is not switched to the keyboard protocol";
}

struct OtherKeys {
  const char* name;
  const char* bytes;
};

class OtherKeysTest : public ::testing::TestWithParam<OtherKeys> {};

// Keys other than ESC are read and dropped; the test goes on until ESC.
TEST_P(OtherKeysTest, DoNotEndTheTest) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  const std::uint64_t count = waitForRefreshPanel(session, window, true);
  session.send(GetParam().bytes);
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(300))) << session.screen().text();
  cancelAndCheck(session, window, count);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OtherKeysTest,
    ::testing::Values(OtherKeys{"ThreeLetters", "abc"}, OtherKeys{"F1", "\x1bOP"},
                      OtherKeys{"F1OfTheLinuxConsole", "\x1b[[A"},
                      OtherKeys{"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D"},
                      OtherKeys{"CtrlUp", "\x1b[1;5A"}, OtherKeys{"AltX", "\x1bx"},
                      OtherKeys{"AltShiftO", "\x1bO"}, OtherKeys{"CtrlA", "\x01"},
                      OtherKeys{"Enter", "\r"}, OtherKeys{"UnknownSequence", "\x1b[99~"}),
    support::kCaseName);

// Three keys typed ahead of an ESC: three polls take them, the fourth reads the ESC.
TEST(TerminalRunTest, EndsOnAnEscapeTypedAfterThreeOtherKeys) {
  ClockWindow window = ClockWindow::openNow();
  PtySession session;
  const std::uint64_t count = waitForRefreshPanel(session, window, true);
  cancelAndCheck(session, window, count, "xyz\x1b");
}

// On a terminal that speaks the keyboard protocol the program turns disambiguation on, reads ESC
// as CSI 27 u and Ctrl+A as CSI 97;5 u, and gives the keyboard mode back at the end.
TEST(TerminalRunTest, SpeaksTheKeyboardProtocolWhereTheTerminalDoes) {
  SessionOptions options;
  options.kittyKeyboard = true;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  const std::uint64_t count = waitForRefreshPanel(session, window, true);
  session.send("\x1b[97;5u\x1b[97;65u");  // Ctrl+A, then 'a' with the Caps Lock bit set
  EXPECT_TRUE(session.stillRunsAfter(Milliseconds(300))) << session.screen().text();
  cancelAndCheck(session, window, count, "\x1b[27u");
  const std::vector<std::string> sequences = session.keyboardModeSequences();
  ASSERT_GE(sequences.size(), 3u);
  EXPECT_EQ(sequences.front(), "?u");
  EXPECT_EQ(sequences[1].front(), '>') << "pushes a keyboard mode";
  EXPECT_EQ(sequences.back().front(), '<') << "and pops it at the end";
}

// With standard input at its end, the first poll ends the program: the opening panel is the last
// screen, the cursor below it.
TEST(TerminalRunTest, EndsAfterOnePassWhenInputIsAtItsEnd) {
  SessionOptions options;
  options.standardInputPath = "/dev/null";
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0)) << session.screen().text();
  window.close();
  const TerminalScreen last = session.screen();
  EXPECT_TRUE(showsExactly(last, 2, 1, openingPanel(), window));
  EXPECT_TRUE(allYellowOnBlue(last));
  expectTerminalGivenBack(session, Position{7, 1});
}

// A terminal that cannot address the cursor gets the printed text as plain lines, as redirected
// output would, and never an escape sequence.
TEST(TerminalRunTest, WritesPlainLinesToATerminalWithoutCursorAddressing) {
  SessionOptions options;
  options.environment["TERM"] = "dumb";
  options.inputPipe = true;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  session.sendInput("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  window.close();
  EXPECT_EQ(session.output().find('\x1b'), std::string::npos)
      << ::testing::PrintToString(session.output());
  EXPECT_TRUE(showsExactly(session.screen(), 1, 1, openingPanel() + cancelScreen(1), window));
  EXPECT_EQ(session.screen().cursor, (Position{13, 1}));
  EXPECT_TRUE(sameModes(session.foundModes(), session.modes()));
}

// A terminal of lines gets whole panels at most one a frame interval (250 ms), not every panel,
// so that what it keeps of them can be read back: in a run of about three seconds, about twelve
// panels, each whole and newer than the last, and the cancel screen at the end. The run's length
// is taken from before the start to after the end, which the program's own lies within.
TEST(TerminalRunTest, ATerminalOfLinesGetsWholePanelsAtTheFrameRate) {
  using namespace std::chrono_literals;
  SessionOptions options;
  options.environment["TERM"] = "dumb";
  ClockWindow window = ClockWindow::openNow();
  const auto started = std::chrono::steady_clock::now();
  PtySession session(options);
  ASSERT_TRUE(session.waitForText(kTitle)) << session.screen().text();
  std::this_thread::sleep_until(started + 2900ms);
  session.send("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  const auto ran = std::chrono::steady_clock::now() - started;
  window.close();

  std::vector<std::string> lines;
  std::uint64_t previous = 0;
  std::vector<std::uint64_t> counts;
  const std::string output = session.output();
  for (std::size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = output.substr(at, end - at);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (const auto count = iterationCountOf(line)) {
      EXPECT_GT(*count, previous) << line;
      previous = *count;
      counts.push_back(*count);
    }
    lines.push_back(std::move(line));
  }
  ASSERT_GE(counts.size(), 3u) << "the panel moves on while the test runs:\n" << output;
  std::vector<ExpectedLine> expected = openingPanel();
  for (std::size_t k = 0; k + 1 < counts.size(); ++k) expected = expected + refreshPanel(counts[k]);
  expected = expected + cancelScreen(counts.back());
  EXPECT_TRUE(linesMatch(lines, expected, window));
  // One each frame interval from the opening panel on, and the last screen at the end.
  const std::size_t panels = counts.size() + 1;
  EXPECT_LE(panels, static_cast<std::size_t>(ran / 250ms) + 2)
      << "in " << std::chrono::duration_cast<Milliseconds>(ran).count() << " ms";
}

// NO_COLOR: the same screens, in the terminal's own colours.
TEST(TerminalRunTest, ShowsTheScreensWithoutColourWhereNoColorIsSet) {
  SessionOptions options;
  options.environment["NO_COLOR"] = "1";
  options.inputPipe = true;
  ClockWindow window = ClockWindow::openNow();
  PtySession session(options);
  ASSERT_TRUE(session.waitFor([](const TerminalScreen& s) {
    return s.rowText(6).starts_with("Now    : ");
  })) << session.screen().text();
  session.sendInput("\x1b");
  ASSERT_EQ(session.waitExit(), ExitStatus::exited(0));
  window.close();
  const TerminalScreen last = session.screen();
  EXPECT_TRUE(showsExactly(last, 8, 25, cancelScreen(1), window));
  for (int row = 1; row <= last.rows(); ++row) {
    for (int column = 1; column <= last.columns(); ++column) {
      ASSERT_EQ(last.cell(row, column).foreground, kDefaultColour) << row << "," << column;
      ASSERT_EQ(last.cell(row, column).background, kDefaultColour) << row << "," << column;
    }
  }
  expectTerminalGivenBack(session, Position{15, 1});
}

}  // namespace
}  // namespace e2e
