// What the program's screens should read, written out here from the program's description rather
// than taken from its code: only the credit line, whose text is the program's own choice, comes
// from the division test's header.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "divtest/state.h"
#include "support/e2e/pty_session.h"

namespace e2e {

inline constexpr std::string_view kTitle = "QUOTRUN.EXE   Pentium Division Bug Test";
inline constexpr std::string_view kCredit = divtest::kCreditLine;
inline constexpr std::string_view kHint = "        Press ESC to cancel test";
inline constexpr std::string_view kBanner = "    ****** CANCELLED ******";
inline constexpr std::string_view kClosingNotice = "Hit any key to return to system";

// The span of wall-clock time in which the program read its clock: from its opening to its
// close, or to the moment of the check while it is still open, since a running program shows
// readings taken however long after the start a busy machine makes the check come.
struct ClockWindow {
  std::chrono::system_clock::time_point earliest;
  std::optional<std::chrono::system_clock::time_point> closedAt;
  // A window that opens now and is closed by close().
  static ClockWindow openNow();
  void close();
  std::chrono::system_clock::time_point latest() const;
};

// Whether the line is the label, a date mm-dd-yyyy, " @ ", a time hh:mm:ss and nothing more, the
// date and the time being readings of the clock (in kTimeZone, rounded to the second) within the
// window.
::testing::AssertionResult isClockLine(std::string_view line, std::string_view label,
                                       const ClockWindow& window);

// One expected line of a screen or of redirected output: the text itself, or a clock line (a
// date and a time read within the test's clock window) with the label.
struct ExpectedLine {
  std::string text;
  bool clock = false;
};
ExpectedLine exactly(std::string_view text);
ExpectedLine clockLine(std::string_view label);

// The lines of the opening panel, of a refresh panel and of the cancel screen (with its banner).
std::vector<ExpectedLine> openingPanel();
std::vector<ExpectedLine> refreshPanel(std::uint64_t count);
std::vector<ExpectedLine> cancelScreen(std::uint64_t count);
// The concatenation of line lists.
std::vector<ExpectedLine> operator+(std::vector<ExpectedLine> a,
                                    const std::vector<ExpectedLine>& b);

// Whether the lines match the expected ones, and every "Started:" line shows the same reading.
::testing::AssertionResult linesMatch(const std::vector<std::string>& lines,
                                      const std::vector<ExpectedLine>& expected,
                                      const ClockWindow& window);

// The lines of redirected output, each of which must end in CR LF; nothing when a line end is
// something else or the output does not end with one.
std::optional<std::vector<std::string>> crLfLines(std::string_view output);

// "Iteration  " and the 23-character iteration field with the count, then one blank.
std::string iterationLine(std::uint64_t count);
// The count that an iteration line (all 35 characters) shows, when it is one.
std::optional<std::uint64_t> iterationCountOf(std::string_view line);

// The place of the panel's top left corner at the redraw-th redraw (from 1), from the program's
// fixed sequence of pseudo-random draws.
Position refreshPanelPlace(std::uint64_t redraw);

// Whether every cell of the screen is bright yellow (11) on blue (4).
::testing::AssertionResult allYellowOnBlue(const TerminalScreen& screen);

// Whether the screen shows the expected lines at their rows from firstRow on, each starting at
// the column, and nothing but blanks everywhere else.
::testing::AssertionResult showsExactly(const TerminalScreen& screen, int firstRow, int column,
                                        const std::vector<ExpectedLine>& lines,
                                        const ClockWindow& window);

// The count of a whole refresh panel on the screen: its six lines at the place that the count (a
// multiple of 25,000) calls for in the program's sequence, and blanks everywhere else.
std::optional<std::uint64_t> refreshPanelCount(const TerminalScreen& screen,
                                               const ClockWindow& window);

}  // namespace e2e
