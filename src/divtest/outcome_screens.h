// The two screens that end the test: the failure report after a wrong product, and the cancel
// screen after ESC.
#pragma once

#include "divtest/panel.h"
#include "number/decimal_digits.h"

namespace divtest {

// The exit status after a failure report: the divider gave a wrong product.
inline constexpr int kFailureStatus = 1;

// Clears the screen and reports the pass that failed, the operands, the product and the start
// and end times at rows 12 to 14. The first four of the failure report's five break checks.
template <class Console>
void drawFailureReport(Console& con, const TestState& s) {
  con.checkBreak();
  con.screen.beginUpdate();
  con.screen.clear();
  con.checkBreak();
  con.screen.locate(12, 1);
  con.screen.write(number::formatUsing(base::Text(kFailureFormat), s.iterationCount));
  con.screen.newLine();
  con.checkBreak();
  for (double value : {s.dividend, s.divisor, s.product, static_cast<double>(s.iterationCount)})
    con.screen.print(number::formatReal(value));
  con.screen.newLine();
  con.checkBreak();
  con.screen.print(base::Text("Started at "));
  con.screen.print(s.startTime);
  con.screen.print(base::Text(" on "));
  con.screen.print(s.startDate);
  con.screen.print(base::Text(" Ended at "));
  con.screen.print(con.clock.timeString());
  con.screen.print(base::Text(" on "));
  con.screen.print(con.clock.dateString());
  con.screen.newLine();
  con.screen.endUpdate();
}

// The failure report, then the end of the program. Five break checks.
template <class Console>
[[noreturn]] void showFailureReport(Console& con, const TestState& s) {
  drawFailureReport(con, s);
  con.checkBreak();
  con.endProgram(kFailureStatus);
}

// Clears the screen and shows the banner at row 8 and the panel at rows 9 to 14 from column 25,
// with the final count. Nine break checks.
template <class Console, class Arithmetic>
void showCancelScreen(Console& con, Arithmetic& arith, TestState& s) {
  con.checkBreak();
  con.screen.beginUpdate();
  con.screen.clear();
  con.checkBreak();
  s.refreshCounter = 25;
  s.panelRow = 9;
  con.checkBreak();
  printLine(con, arith.roundToInteger(arith.sub(arith.load(s.panelRow), 1.0f)),
            arith.roundToInteger(arith.load(s.refreshCounter)), kCancelBanner);
  drawPanelLines(con, arith, s);
  con.screen.endUpdate();
}

}  // namespace divtest
