// The report of a run: one JSON object on one line, written at every end, for a program to read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arithmetic/ext80.h"
#include "console/console.h"

// One pass loop's share of the run.
struct LoopPasses {
  int cpu = -1;  // the CPU the loop was pinned to; -1: not pinned
  std::uint64_t passes = 0;
};

// What a wrong product leaves for the report.
struct WrongProduct {
  int cpu = -1;  // the loop's CPU, as in LoopPasses
  std::uint64_t pass = 0;
  double dividend = 0;
  double divisor = 0;
  double product = 0;
  arithmetic::Ext80 quotient;  // the quotient as the loop's divider gives it, before the multiply
};

struct RunReport {
  console::EndOfRun end;
  double seconds = 0;
  const char* arithmetic = "x87";  // "x87", "software" or "flawed"
  std::vector<LoopPasses> loops;
  std::optional<WrongProduct> wrong;
};

// The report as one line of JSON, with its line end:
//   {"result":"correct","passes":N,"seconds":S,"passes_per_second":P,"arithmetic":"x87",
//    "processors":[{"cpu":0,"passes":N},...]}
// and for a wrong product "wrong":{"cpu":C,"pass":N,"dividend":X,"divisor":Y,"product":Z,
// "quotient":"<20 hex digits: sign and exponent, then the significand>"}, for a run-time error
// "error":{"code":C,"message":"..."}, for a signal "signal":"SIGTERM". An unpinned loop's cpu
// is null.
std::string reportJson(const RunReport& report);
// The name of a result as the report gives it: "correct", "wrong", "cancelled", "end-of-input",
// "break", "error" or "signal".
const char* resultName(console::Ending ending);
