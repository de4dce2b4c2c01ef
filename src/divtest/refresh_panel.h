// The refresh panel: every 25,000 passes the status panel is drawn again, on a blank screen, at
// the next place of the fixed pseudo-random sequence, with the time and the iteration count.
#pragma once

#include "console/random_source.h"
#include "divtest/panel.h"

namespace divtest {

// Eleven break checks: one before each of its ten steps and one after the last.
template <class Console, class Arithmetic>
void drawRefreshPanel(Console& con, Arithmetic& arith, TestState& s) {
  con.checkBreak();
  s.panelRow = arith.storeSingle(arith.add(
      console::intFloor(arith, arith.mul(arith.load(con.random.next(arith)), 17.0f)), 1.0f));
  con.checkBreak();
  s.refreshCounter = arith.storeSingle(arith.add(
      console::intFloor(arith, arith.mul(arith.load(con.random.next(arith)), 40.0f)), 1.0f));
  con.checkBreak();
  con.screen.beginUpdate();
  con.screen.clear();
  drawPanelLines(con, arith, s);
  con.screen.endUpdate();
  con.checkBreak();
  s.refreshCounter = 0;
  con.checkBreak();
}

}  // namespace divtest
