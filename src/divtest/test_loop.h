// The test loop: fills the test state, draws the opening panel and runs the division test,
// pass after pass, until a product differs (the failure report) or ESC is read (the cancel
// screen). Before every step stands a break check.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "console/key_text.h"
#include "divtest/console_services.h"
#include "divtest/outcome_screens.h"
#include "divtest/panel.h"
#include "divtest/refresh_panel.h"
#include "divtest/state.h"

namespace divtest {

// How the passes ended: a wrong product, ESC, or the count at the pass limit.
enum class Outcome { Mismatch, Cancelled, PassLimit };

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

enum class PassResult { Continue, Redrawn, LimitReached, Mismatch, Cancelled };

inline constexpr float kRefreshStep = 1;
inline constexpr float kNoRefresh = 0;
// The passes of one stretch, from one redraw to the next, as a whole number.
inline constexpr std::uint32_t kRedrawPasses = 25000;
static_assert(kRedrawPasses == kRedrawThreshold);

// The single that is the whole number n (below 2^24, so exactly), its bits built from the integer.
constexpr float wholeSingle(std::uint32_t n) {
  if (n == 0) return 0.0f;
  const int e = std::bit_width(n) - 1;
  const auto exponent = static_cast<std::uint32_t>(127 + e) << 23;
  const std::uint32_t fraction = (n << (23 - e)) & 0x7FFFFF;
  return std::bit_cast<float>(exponent | fraction);
}

// Whether the record's refresh counter is certain to count exactly, in ones, up to the next
// redraw: a whole number from 0 to below the threshold (so that it meets it before a single's
// precision runs out). Then a stretch holds it as an integer and builds the single it stores
// from that (make bench).
template <class Arithmetic>
bool exactUntilRedraw(Arithmetic& arith, const TestState& s) {
  const auto r = arith.load(s.refreshCounter);
  return arith.compare(arith.roundToWhole(r, arithmetic::Rounding::Nearest), r) == 0 &&
         arith.compare(r, arith.load(kNoRefresh)) >= 0 &&
         arith.compare(r, arith.load(kRedrawThreshold)) < 0;
}

// Step 3's compare of the product with the dividend, exactly: the same bits are the same value
// unless they are a NaN's, which the arithmetic's compare must see (an invalid operation); any
// other case is the arithmetic's compare.
template <class Arithmetic>
bool productIsDividend(Arithmetic& arith, const TestState& s) {
  const auto product = std::bit_cast<std::uint64_t>(s.product);
  const auto dividend = std::bit_cast<std::uint64_t>(s.dividend);
  constexpr std::uint64_t kInfinityShifted = 0xFFE0000000000000;  // the sign dropped
  if (product == dividend && dividend << 1 <= kInfinityShifted) [[likely]]
    return true;
  return arith.compare(arith.load(s.product), arith.load(s.dividend)) == 0;
}

// The six steps of a pass, in their order.
enum class Step { Count = 1, Product, Compare, Refresh, Redraw, Poll };

// What a pass hands on to the next: the pass count as stored, the refresh counter as held (an
// integer in an exact stretch, else a working value of the arithmetic path, the value last stored
// into the record as read back), and the count whose pass leaves the stretch at step 5. Every
// pass stores both counters, so that the record is always current.
template <class Arithmetic, bool kExact>
struct PassValues {
  using Refresh = std::conditional_t<kExact, std::uint32_t, typename Arithmetic::Real>;
  std::uint64_t iterationCount;
  Refresh refreshCounter;
  std::uint64_t stretchEnd;

  // The values of the record `s`, taken up before step `from` of a pass, for passes that stop
  // once the count reaches `passLimit`. In an exact stretch its end is the redraw's pass or the
  // limit's, whichever comes first.
  static PassValues of(Arithmetic& arith, const TestState& s, std::uint64_t passLimit,
                       Step from = Step::Count) {
    if constexpr (kExact) {
      const auto refresh =
          static_cast<std::uint32_t>(arith.roundToInteger(arith.load(s.refreshCounter)));
      // Between steps 1 and 4 the count has begun a pass that the refresh counter has not.
      const bool begun = from >= Step::Product && from <= Step::Refresh;
      const std::uint64_t redrawAt = s.iterationCount + (kRedrawPasses - refresh) - (begun ? 1 : 0);
      return {s.iterationCount, refresh, std::min(redrawAt, passLimit)};
    } else {
      return {s.iterationCount, arith.load(s.refreshCounter), passLimit};
    }
  }
};

// Step 5's redraw, out of the passes' way.
template <class Console, class Arithmetic>
[[gnu::cold, gnu::noinline]] void redraw(Console& con, Arithmetic& arith, TestState& s) {
  drawRefreshPanel(con, arith, s);
}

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
inline PassResult redrawPass(Console& con, Arithmetic& arith, TestState& s) {
  redraw(con, arith, s);
  con.checkBreak();  // the last step, as below
  return pollKeys(con, PassResult::Redrawn);
}

// The rest of the pass that ends its stretch at step 5: the redraw when it is due, else step 6
// and the end of the stretch (the pass limit is reached).
template <class Console, class Arithmetic>
inline PassResult lastPassOfStretch(Console& con, Arithmetic& arith, TestState& s, bool redrawDue) {
  if (redrawDue) return redrawPass(con, arith, s);
  con.checkBreak();
  return pollKeys(con, PassResult::LimitReached);
}

// One pass of the test loop: six steps, each after a break check; from step `from` on, when a
// pass is taken up in the middle (the x87 kernel leaves one at a break check).
template <bool kExact, class Console, class Arithmetic>
inline PassResult runPass(Console& con, Arithmetic& arith, TestState& s,
                          PassValues<Arithmetic, kExact>& v, Step from = Step::Count) {
  switch (from) {
    case Step::Count:
      con.checkBreak();
      s.iterationCount = ++v.iterationCount;
      [[fallthrough]];
    case Step::Product:
      con.checkBreak();
      arith.quotientProduct(s.dividend, s.divisor, s.product);
      [[fallthrough]];
    case Step::Compare:
      con.checkBreak();
      if (!productIsDividend(arith, s)) [[unlikely]]
        return PassResult::Mismatch;
      [[fallthrough]];
    case Step::Refresh:
      con.checkBreak();
      if constexpr (kExact) {
        s.refreshCounter = wholeSingle(++v.refreshCounter);
      } else {
        v.refreshCounter =
            arith.storeAndReload(arith.add(v.refreshCounter, kRefreshStep), s.refreshCounter);
      }
      [[fallthrough]];
    case Step::Redraw:
      con.checkBreak();
      if constexpr (kExact) {
        if (v.iterationCount == v.stretchEnd) [[unlikely]]
          return lastPassOfStretch(con, arith, s, v.refreshCounter == kRedrawPasses);
      } else {
        if (arith.compare(v.refreshCounter, arith.load(kRedrawThreshold)) == 0) [[unlikely]]
          return redrawPass(con, arith, s);
        if (v.iterationCount == v.stretchEnd) [[unlikely]]
          return lastPassOfStretch(con, arith, s, false);
      }
      [[fallthrough]];
    case Step::Poll: con.checkBreak(); return pollKeys(con, PassResult::Continue);
  }
  return PassResult::Continue;
}

// Passes up to and including the one that ends the stretch (the redraw's, the limit's) or the
// loop.
template <bool kExact, class Console, class Arithmetic>
inline PassResult runStretch(Console& con, Arithmetic& arith, TestState& s,
                             PassValues<Arithmetic, kExact> v) {
  for (;;) {
    if (const PassResult r = runPass<kExact>(con, arith, s, v); r != PassResult::Continue) return r;
  }
}

// Passes and counts without a bound: the count's own end, more passes than a run can make.
inline constexpr std::uint64_t kNoPassLimit = std::numeric_limits<std::uint64_t>::max();

// Runs passes until one ends the loop or the count reaches `passLimit`, a stretch from one
// redraw to the next at a time. A function of its own, with every pass inlined into it
// (flatten), so that the compiler keeps the held values in registers from one pass to the next.
template <ConsoleServices Console, class Arithmetic>
[[gnu::noinline, gnu::flatten]] Outcome runPasses(Console& con, Arithmetic& arith, TestState& s,
                                                  std::uint64_t passLimit = kNoPassLimit) {
  for (;;) {
    if (s.iterationCount >= passLimit) return Outcome::PassLimit;
    const PassResult r =
        exactUntilRedraw(arith, s)
            ? runStretch<true>(con, arith, s, PassValues<Arithmetic, true>::of(arith, s, passLimit))
            : runStretch<false>(con, arith, s,
                                PassValues<Arithmetic, false>::of(arith, s, passLimit));
    if (r == PassResult::Mismatch) return Outcome::Mismatch;
    if (r == PassResult::Cancelled) return Outcome::Cancelled;
  }
}

// The passes as runPasses runs them, the readable loop.
struct ReferencePasses {
  template <class Console, class Arithmetic>
  Outcome operator()(Console& con, Arithmetic& arith, TestState& s,
                     std::uint64_t passLimit = kNoPassLimit) const {
    return runPasses(con, arith, s, passLimit);
  }
};

// What a run of the test may be asked for beyond the plain run.
struct TestOptions {
  std::uint64_t passLimit = kNoPassLimit;  // the passes in all, after which the passes stop
};

// The whole test, its passes run by `passes` (the loop above, or the x87 kernel: the same steps).
// Returns the outcome: after the cancel screen (Cancelled), or when the count has reached the
// pass limit (PassLimit: no screen of its own, the caller ends the run); after a failure report
// it does not return.
template <ConsoleServices Console, class Arithmetic, class Passes = ReferencePasses>
Outcome runTest(Console& con, Arithmetic& arith, TestState& s, Passes passes = {},
                const TestOptions& options = {}) {
  startTest(con, arith, s);
  const Outcome outcome = passes(con, arith, s, options.passLimit);
  if (outcome == Outcome::Mismatch) showFailureReport(con, s);
  if (outcome == Outcome::Cancelled) showCancelScreen(con, arith, s);
  return outcome;
}

}  // namespace divtest
