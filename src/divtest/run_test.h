// The main program: fills the test state, draws the opening panel and runs the division test,
// pass after pass, until a product differs (the failure report) or ESC is read (the cancel
// screen). Before every step stands a break check.
#pragma once

#include "console/key_text.h"
#include "divtest/outcome_screens.h"
#include "divtest/panel.h"
#include "divtest/refresh_panel.h"
#include "divtest/test_state.h"

namespace divtest {

enum class Outcome { Mismatch, Cancelled };

// The start-up: sixteen break checks (ten steps, five panel lines, one more).
template <class Console, class Arithmetic>
void startTest(Console& con, Arithmetic& arith, TestState& s) {
  con.checkBreak();
  s.dividend = kDividend;
  con.checkBreak();
  s.divisor = kDivisor;
  con.checkBreak();
  con.screen.setColor(14, 1);
  con.checkBreak();
  con.screen.clear();
  con.checkBreak();
  s.startTime = con.clock.timeString();
  con.checkBreak();
  s.startDate = con.clock.dateString();
  con.checkBreak();
  s.panelRow = 2;
  con.checkBreak();
  s.titleLine = kTitleLine;
  con.checkBreak();
  s.creditLine = kCreditLine;
  con.checkBreak();
  s.hintLine = kHintLine;
  drawOpeningPanel(con, arith, s);
  con.checkBreak();
}

enum class PassResult { Continue, Mismatch, Cancelled };

// One pass of the test loop: six steps, each after a break check.
template <class Console, class Arithmetic>
inline PassResult runPass(Console& con, Arithmetic& arith, TestState& s) {
  constexpr console::KeyText kEscape = console::KeyText::of(27);
  con.checkBreak();
  s.iterationCount = arith.storeDouble(arith.add(arith.load(s.iterationCount), 1.0));
  con.checkBreak();
  s.product = arith.quotientProduct(s.dividend, s.divisor);
  con.checkBreak();
  if (arith.compare(arith.load(s.product), arith.load(s.dividend)) != 0) return PassResult::Mismatch;
  con.checkBreak();
  s.refreshCounter = arith.storeSingle(arith.add(arith.load(s.refreshCounter), 1.0f));
  con.checkBreak();
  if (arith.compare(arith.load(s.refreshCounter), arith.load(kRedrawThreshold)) == 0) [[unlikely]]
    drawRefreshPanel(con, arith, s);
  con.checkBreak();
  if (con.keyboard.poll() == kEscape) return PassResult::Cancelled;
  return PassResult::Continue;
}

// Runs passes until one ends the loop.
template <class Console, class Arithmetic>
Outcome runPasses(Console& con, Arithmetic& arith, TestState& s) {
  for (;;) {
    switch (runPass(con, arith, s)) {
      case PassResult::Continue: break;
      case PassResult::Mismatch: return Outcome::Mismatch;
      case PassResult::Cancelled: return Outcome::Cancelled;
    }
  }
}

// The whole test. Returns after the cancel screen; after a failure report it does not return.
template <class Console, class Arithmetic>
void runTest(Console& con, Arithmetic& arith, TestState& s) {
  startTest(con, arith, s);
  if (runPasses(con, arith, s) == Outcome::Mismatch) showFailureReport(con, s);
  showCancelScreen(con, arith, s);
}

}  // namespace divtest
