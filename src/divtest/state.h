// The division test's whole state: one record for the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace divtest {

struct TestState {
  double dividend = 0;   // X, 4195835 from the start-up on
  double divisor = 0;    // Y, 3145727 from the start-up on
  base::Text startTime;  // hh:mm:ss, read at the start
  base::Text startDate;  // mm-dd-yyyy, read at the start
  float panelRow = 0;    // the row of the panel's first line
  base::Text titleLine;
  base::Text creditLine;
  base::Text hintLine;
  std::uint64_t iterationCount = 0;  // N, the passes begun, exactly
  double product = 0;                // Z, the product of the latest pass
  float refreshCounter = 0;  // passes since the last redraw; the panel's column while one is drawn
};

inline constexpr double kDividend = 4195835;
inline constexpr double kDivisor = 3145727;
inline constexpr float kRedrawThreshold = 25000;
inline constexpr std::string_view kTitleLine = "QUOTRUN.EXE   Pentium Division Bug Test";
inline constexpr std::string_view kCreditLine = "   The Divide Line BBS  555-010-4195";
inline constexpr std::string_view kHintLine = "        Press ESC to cancel test";
inline constexpr std::string_view kIterationFormat = "Iteration  ###,###,###,###,###,### ";
inline constexpr std::string_view kFailureFormat =
    "Failure after ###,###,###,###,###,### iterations!";
inline constexpr std::string_view kCancelBanner = "    ****** CANCELLED ******";

static_assert(kTitleLine.size() == 39 && kCreditLine.size() == 36 && kHintLine.size() == 32);

}  // namespace divtest
