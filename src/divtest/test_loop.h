// The test loop: fills the test state, draws the opening panel and runs the division test,
// pass after pass, until a product differs (the failure report) or ESC is read (the cancel
// screen). Before every step stands a break check.
#pragma once

#include "console/key_text.h"
#include "divtest/console_services.h"
#include "divtest/outcome_screens.h"
#include "divtest/panel.h"
#include "divtest/refresh_panel.h"
#include "divtest/state.h"

namespace divtest {

enum class Outcome { Mismatch, Cancelled };

// The start-up: sixteen break checks (ten steps, five panel lines, one more).
template <ConsoleServices Console, class Arithmetic>
void startTest(Console& con, Arithmetic& arith, TestState& s) {
  con.checkBreak();
  s.dividend = kDividend;
  con.checkBreak();
  s.divisor = kDivisor;
  con.checkBreak();
  con.screen.beginUpdate();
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
  con.screen.endUpdate();
  con.checkBreak();
}

enum class PassResult { Continue, Redrawn, Mismatch, Cancelled };

inline constexpr double kIterationStep = 1;
inline constexpr float kRefreshStep = 1;
inline constexpr double kNoCount = 0;
inline constexpr float kNoRefresh = 0;
// Below this an iteration count that is a whole number stays one, exactly, in a double for the
// 25,000 additions of 1 up to the next redraw (2^53 - 25,000).
inline constexpr double kExactCountLimit = 0x1p53 - kRedrawThreshold;

// What a pass hands on to the next: the two counters as working values of the arithmetic path,
// each the value last stored into the TestState (which every pass writes, so that the record is
// always current). Held here, they need not be read back from memory.
template <class Arithmetic>
struct PassValues {
  using Real = typename Arithmetic::Real;
  Real iterationCount;
  Real refreshCounter;

  static PassValues of(Arithmetic& arith, const TestState& s) {
    return {arith.load(s.iterationCount), arith.load(s.refreshCounter)};
  }

  // Whether every store of the counters up to the next redraw is certain to keep them exactly
  // as held: both whole numbers, the refresh counter from 0 to below the threshold (so that it
  // meets it, counting in ones, before a single's precision runs out) and the iteration count
  // below kExactCountLimit. Then a pass need not read its stores back, which makes it faster
  // (make bench).
  bool exactUntilRedraw(Arithmetic& arith) const {
    const auto whole = [&](Real a) {
      return arith.compare(arith.roundToWhole(a, arithmetic::Rounding::Nearest), a) == 0;
    };
    return whole(iterationCount) && whole(refreshCounter) &&
           arith.compare(iterationCount, arith.load(kNoCount)) >= 0 &&
           arith.compare(iterationCount, arith.load(kExactCountLimit)) < 0 &&
           arith.compare(refreshCounter, arith.load(kNoRefresh)) >= 0 &&
           arith.compare(refreshCounter, arith.load(kRedrawThreshold)) < 0;
  }
};

// Step 5's redraw; returns the refreshCounter it leaves in the record.
template <class Console, class Arithmetic>
[[gnu::cold, gnu::noinline]] typename Arithmetic::Real redraw(Console& con, Arithmetic& arith,
                                                              TestState& s) {
  drawRefreshPanel(con, arith, s);
  return arith.load(s.refreshCounter);
}

// `a` stored into the record at `to`; returns what the next pass goes on from: `a` itself when
// the store is known to keep it exactly, else the stored value as read back.
template <bool kExact, class Arithmetic, class Stored>
typename Arithmetic::Real storeCounter(Arithmetic& arith, typename Arithmetic::Real a, Stored& to) {
  if constexpr (kExact) {
    arith.store(a, to);
    return a;
  } else {
    return arith.storeAndReload(a, to);
  }
}

// The six steps of a pass, in their order.
enum class Step { Count = 1, Product, Compare, Refresh, Redraw, Poll };

// Step 6 once its break check is done: the key poll. ESC ends the loop; any other result, the
// empty text among them, gives `otherwise`.
template <class Console>
inline PassResult pollKeys(Console& con, PassResult otherwise) {
  constexpr console::KeyText kEscape = console::KeyText::of(27);
  if (con.keyboard.poll() == kEscape) [[unlikely]]
    return PassResult::Cancelled;
  return otherwise;
}

// The rest of a pass whose step 5 found the threshold reached: the redraw, then step 6.
template <class Console, class Arithmetic>
inline PassResult redrawPass(Console& con, Arithmetic& arith, TestState& s,
                             PassValues<Arithmetic>& v) {
  v.refreshCounter = redraw(con, arith, s);
  con.checkBreak();  // the last step, as below
  return pollKeys(con, PassResult::Redrawn);
}

// One pass of the test loop: six steps, each after a break check; from step `from` on, when a
// pass is taken up in the middle (the x87 kernel leaves one at a break check).
template <bool kExact, class Console, class Arithmetic>
inline PassResult runPass(Console& con, Arithmetic& arith, TestState& s, PassValues<Arithmetic>& v,
                          Step from = Step::Count) {
  switch (from) {
    case Step::Count:
      con.checkBreak();
      v.iterationCount = storeCounter<kExact>(arith, arith.add(v.iterationCount, kIterationStep),
                                              s.iterationCount);
      [[fallthrough]];
    case Step::Product:
      con.checkBreak();
      arith.quotientProduct(s.dividend, s.divisor, s.product);
      [[fallthrough]];
    case Step::Compare:
      con.checkBreak();
      if (arith.compare(arith.load(s.product), arith.load(s.dividend)) != 0) [[unlikely]]
        return PassResult::Mismatch;
      [[fallthrough]];
    case Step::Refresh:
      con.checkBreak();
      v.refreshCounter =
          storeCounter<kExact>(arith, arith.add(v.refreshCounter, kRefreshStep), s.refreshCounter);
      [[fallthrough]];
    case Step::Redraw:
      con.checkBreak();
      if (arith.compare(v.refreshCounter, arith.load(kRedrawThreshold)) == 0) [[unlikely]]
        return redrawPass(con, arith, s, v);
      [[fallthrough]];
    case Step::Poll: con.checkBreak(); return pollKeys(con, PassResult::Continue);
  }
  return PassResult::Continue;
}

// Passes up to and including the next redraw, or the one that ends the loop.
template <bool kExact, class Console, class Arithmetic>
inline PassResult runStretch(Console& con, Arithmetic& arith, TestState& s,
                             PassValues<Arithmetic>& v) {
  for (;;) {
    if (const PassResult r = runPass<kExact>(con, arith, s, v); r != PassResult::Continue) return r;
  }
}

// Runs passes until one ends the loop, a stretch from one redraw to the next at a time. A
// function of its own, with every pass inlined into it (flatten), so that the compiler keeps the
// held values in registers from one pass to the next.
template <ConsoleServices Console, class Arithmetic>
[[gnu::noinline, gnu::flatten]] Outcome runPasses(Console& con, Arithmetic& arith, TestState& s) {
  PassValues<Arithmetic> values = PassValues<Arithmetic>::of(arith, s);
  for (;;) {
    const PassResult r = values.exactUntilRedraw(arith) ? runStretch<true>(con, arith, s, values)
                                                        : runStretch<false>(con, arith, s, values);
    switch (r) {
      case PassResult::Continue:
      case PassResult::Redrawn: break;
      case PassResult::Mismatch: return Outcome::Mismatch;
      case PassResult::Cancelled: return Outcome::Cancelled;
    }
  }
}

// The passes as runPasses runs them, the readable loop.
struct ReferencePasses {
  template <class Console, class Arithmetic>
  Outcome operator()(Console& con, Arithmetic& arith, TestState& s) const {
    return runPasses(con, arith, s);
  }
};

// The whole test, its passes run by `passes` (the loop above, or the x87 kernel: the same steps).
// Returns after the cancel screen; after a failure report it does not return.
template <ConsoleServices Console, class Arithmetic, class Passes = ReferencePasses>
void runTest(Console& con, Arithmetic& arith, TestState& s, Passes passes = {}) {
  startTest(con, arith, s);
  if (passes(con, arith, s) == Outcome::Mismatch) showFailureReport(con, s);
  showCancelScreen(con, arith, s);
}

}  // namespace divtest
