// The status panel: the opening panel of the start-up, and the six panel lines that the refresh
// panel and the cancel screen draw at the place held in panelRow and refreshCounter.
#pragma once

#include "divtest/state.h"
#include "number/decimal_digits.h"

namespace divtest {

// The count a panel shows: the record's own, and the passes of the run's loops on other CPUs
// where the console runs any (--cpus).
template <class Console>
std::uint64_t shownCount(Console& con, const TestState& s) {
  if constexpr (requires { con.otherLoopsPasses(); })
    return s.iterationCount + con.otherLoopsPasses();
  else return s.iterationCount;
}

// Writes one line of print items at (row, column): locate, the items, a line end.
template <class Console, class... Items>
void printLine(Console& con, std::int16_t row, std::int16_t column, const Items&... items) {
  con.screen.locate(row, column);
  (con.screen.print(base::Text(items)), ...);
  con.screen.newLine();
}

// The current-time line: the label, then the date and the time, each read as it is printed.
template <class Console>
void printNowLine(Console& con, std::int16_t row, std::int16_t column, std::string_view label) {
  con.screen.locate(row, column);
  con.screen.print(base::Text(label));
  con.screen.print(con.clock.dateString());
  con.screen.print(base::Text(" @ "));
  con.screen.print(con.clock.timeString());
  con.screen.newLine();
}

// Line k of the opening panel (k = 0 to 4) at row panelRow + k, column 1.
template <class Console, class Arithmetic>
void drawOpeningPanelLine(Console& con, Arithmetic& arith, TestState& s, int k) {
  const std::int16_t row =
      arith.roundToInteger(arith.add(arith.load(s.panelRow), static_cast<float>(k)));
  switch (k) {
    case 0: printLine(con, row, 1, s.titleLine); break;
    case 1: printLine(con, row, 1, s.creditLine); break;
    case 2: printLine(con, row, 1, s.hintLine); break;
    case 3: printLine(con, row, 1, "Started: ", s.startDate, " @ ", s.startTime); break;
    default: printNowLine(con, row, 1, "Now    : "); break;
  }
}

// The opening panel's five lines, each after its own break check.
template <class Console, class Arithmetic>
void drawOpeningPanel(Console& con, Arithmetic& arith, TestState& s) {
  for (int k = 0; k < 5; ++k) {
    con.checkBreak();
    drawOpeningPanelLine(con, arith, s, k);
  }
}

// The six lines of the refresh panel and the cancel screen, each after its own break check, at
// row panelRow + k and column refreshCounter.
template <class Console, class Arithmetic>
void drawPanelLines(Console& con, Arithmetic& arith, TestState& s) {
  for (int k = 0; k < 6; ++k) {
    con.checkBreak();
    const std::int16_t row =
        arith.roundToInteger(arith.add(arith.load(s.panelRow), static_cast<float>(k)));
    const std::int16_t column = arith.roundToInteger(arith.load(s.refreshCounter));
    switch (k) {
      case 0: printLine(con, row, column, s.titleLine); break;
      case 1: printLine(con, row, column, s.creditLine); break;
      case 2: printLine(con, row, column, s.hintLine); break;
      case 3: printLine(con, row, column, "    Started: ", s.startDate, " @ ", s.startTime); break;
      case 4: printNowLine(con, row, column, "        Now: "); break;
      default:
        con.screen.locate(row, column);
        con.screen.write(number::formatUsing(base::Text(kIterationFormat), shownCount(con, s)));
        con.screen.newLine();
        break;
    }
  }
}

}  // namespace divtest
