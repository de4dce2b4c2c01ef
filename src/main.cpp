// quotrun: tests, pass after pass, whether the machine's floating-point division is correct.
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "arithmetic/arithmetic.h"
#include "command_line.h"
#include "console/console.h"
#include "console/program_stop.h"
#include "cpu_loops.h"
#include "divtest/outcome_screens.h"
#include "divtest/pass_kernel.h"
#include "divtest/refresh_panel.h"
#include "divtest/test_loop.h"
#include "platform/deadline.h"
#include "platform/output_file.h"
#include "platform/report_file.h"
#include "platform/system.h"
#include "run_report.h"

extern char** environ;

namespace {

using console::Ending;

// The run as a whole: its other loops (--cpus), the ends it asks for itself (a bound reached, a
// wrong product on another CPU) and the report of its end.
class Run final : public console::RunWatcher {
 public:
  Run(console::Console& con, const CommandLine& commandLine)
      : con_(con),
        commandLine_(commandLine),
        loops_(commandLine.cpus),
        start_(std::chrono::steady_clock::now()) {}

  // The test on `arith`, its passes run by `passes`, from `state`; `makePath` and `startPath`
  // make and start the same path on another CPU's thread. Returns when the test returns: after
  // the cancel screen. Every other end of the run ends the program.
  template <class Arithmetic, class Passes, class MakePath, class StartPath>
  void test(Arithmetic& arith, divtest::TestState& state, Passes passes, MakePath makePath,
            StartPath startPath) {
    state_ = &state;
    arith_ = &arith;
    quotientOf_ = [](void* a, const divtest::TestState& s) {
      return quotientBits(*static_cast<Arithmetic*>(a), s);
    };
    finalPanel_ = [](Run& r) {
      divtest::drawRefreshPanel(r.con_, *static_cast<Arithmetic*>(r.arith_), *r.state_);
    };
    const divtest::TestOptions options{.passLimit =
                                           commandLine_.passes.value_or(divtest::kNoPassLimit)};
    // The other loops start with the test's passes, once its start-up has filled the record
    // and drawn the opening panel. A wrong product of the test's own is then the run's to
    // report, as theirs.
    const auto ownPasses = [this, passes, makePath, startPath](
                               auto& con, auto& a, divtest::TestState& s, std::uint64_t limit) {
      if (loops_.any()) loops_.start(makePath, startPath, passes, limit, con_.breaks);
      const divtest::Outcome outcome = passes(con, a, s, limit);
      if (outcome == divtest::Outcome::Mismatch && loops_.any()) {
        loops_.ownFailed();
        endByFailure();
      }
      return outcome;
    };
    if (divtest::runTest(con_, arith, state, ownPasses, options) != divtest::Outcome::PassLimit)
      return;
    // The test's own passes are done: the other loops finish theirs, then the final panel.
    while (!loops_.othersDone()) {
      con_.checkBreak();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    endWithFinalPanel();
  }

  std::uint64_t otherLoopsPasses() override { return loops_.othersPasses(); }
  void paused(bool paused) override { loops_.pause(paused); }
  // The run's own end: another loop's wrong product, or the bound.
  void endRun() override {
    if (loops_.firstFailed() >= 0) endByFailure();
    endWithFinalPanel();
  }
  void stopLoops() override {
    if (!endedAt_) endedAt_ = std::chrono::steady_clock::now();
    loops_.stop();
  }

  void ended(const console::EndOfRun& end) override {
    if (!commandLine_.report) return;
    const std::string json = reportJson(reportOf(end));
    if (*commandLine_.report == "-") {
      platform::writeAll(2, json);
    } else if (const std::string why = platform::replaceFile(*commandLine_.report, json);
               !why.empty()) {
      platform::writeAll(
          2, "quotrun: cannot write the report '" + *commandLine_.report + "': " + why + "\n");
    }
  }

 private:
  // The bound reached: the other loops stopped, then the refresh panel once more, with the
  // final count.
  [[noreturn]] void endWithFinalPanel() {
    stopLoops();
    finalPanel_(*this);
    con_.endProgram(console::kExitNormal, Ending::Correct);
  }

  // The first wrong product of any loop: the other loops stopped, its failure report, then the
  // line that names its CPU.
  [[noreturn]] void endByFailure() {
    stopLoops();
    const int cpu = loops_.firstFailed();
    divtest::TestState shown = *state_;
    if (const divtest::TestState* record = loops_.recordOf(cpu)) {
      shown.dividend = record->dividend;
      shown.divisor = record->divisor;
      shown.iterationCount = record->iterationCount;
      shown.product = record->product;
    }
    failedShown_ = shown;
    divtest::drawFailureReport(con_, shown);
    con_.screen.beginUpdate();
    con_.screen.print(base::Text("Wrong product on CPU " + std::to_string(cpu)));
    con_.screen.newLine();
    con_.screen.endUpdate();
    con_.checkBreak();
    con_.endProgram(divtest::kFailureStatus);
  }

  RunReport reportOf(const console::EndOfRun& end) const {
    RunReport report;
    report.end = end;
    const auto endedAt = endedAt_.value_or(std::chrono::steady_clock::now());
    report.seconds = std::chrono::duration<double>(endedAt - start_).count();
    switch (con_.arithmeticMode()) {
      case arithmetic::ArithmeticMode::Software: report.arithmetic = "software"; break;
      case arithmetic::ArithmeticMode::FlawedDivider: report.arithmetic = "flawed"; break;
      default: report.arithmetic = "x87"; break;
    }
    const std::uint64_t own = state_ ? state_->iterationCount : 0;
    report.loops.push_back({loops_.any() ? loops_.firstCpu() : -1, own});
    loops_.forEachOther([&](int cpu, std::uint64_t passes) {
      report.loops.push_back({cpu, passes});
    });
    if (end.ending == Ending::Wrong && state_) {
      const divtest::TestState& s = failedShown_ ? *failedShown_ : *state_;
      report.wrong =
          WrongProduct{loops_.any() ? loops_.firstFailed() : -1,
                       s.iterationCount,
                       s.dividend,
                       s.divisor,
                       s.product,
                       loops_.quotientOf(loops_.firstFailed()).value_or(quotientOf_(arith_, s))};
    }
    return report;
  }

  console::Console& con_;
  const CommandLine& commandLine_;
  CpuLoops loops_;
  const std::chrono::steady_clock::time_point start_;
  std::optional<std::chrono::steady_clock::time_point> endedAt_;
  divtest::TestState* state_ = nullptr;
  std::optional<divtest::TestState> failedShown_;  // the record of the failure report shown
  void* arith_ = nullptr;
  arithmetic::Ext80 (*quotientOf_)(void* arith, const divtest::TestState& s) = nullptr;
  void (*finalPanel_)(Run& run) = nullptr;
};

// The test on a software path, whose unmasked exceptions stop the program.
template <typename SoftPath>
void runOnSoftware(console::Console& con, divtest::TestState& state, Run& run) {
  const auto make = [&con] {
    return SoftPath({[](void* c, std::uint8_t exceptions) {
                       static_cast<console::Console*>(c)->runTimeError(
                           console::arithmeticError(exceptions), __builtin_return_address(0));
                     },
                     &con});
  };
  SoftPath arith = make();
  run.test(arith, state, divtest::ReferencePasses{}, make, [] {});
}

// The test on the arithmetic path chosen at start-up: the one place where the choice is made.
void runOnChosenPath(console::Console& con, divtest::TestState& state, Run& run) {
  switch (con.arithmeticMode()) {
    case arithmetic::ArithmeticMode::Software:
      runOnSoftware<arithmetic::SoftArithmetic>(con, state, run);
      return;
    case arithmetic::ArithmeticMode::FlawedDivider:
      runOnSoftware<arithmetic::FlawedSoftArithmetic>(con, state, run);
      return;
    default: {
      arithmetic::HardwareArithmetic arith;
      run.test(
          arith, state, divtest::HardwarePasses{}, [] { return arithmetic::HardwareArithmetic{}; },
          [] { arithmetic::startHardware(); });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::openMissingStandardStreams();
  const CommandLine commandLine = handleCommandLine(argc, argv);
  if (commandLine.answered) return *commandLine.answered;
  console::Console& con = console::Console::start({.environment = environ,
                                                   .flawedDivider = commandLine.flawedDivider,
                                                   .inputIsKeys = !commandLine.bounded(),
                                                   .quiet = commandLine.quiet});
  Run run(con, commandLine);
  con.watchRun(&run);
  // The time bound: a request that the test's next break check takes.
  std::optional<platform::Deadline> deadline;
  if (commandLine.duration) {
    deadline.emplace(
        *commandLine.duration,
        [](void* c) { static_cast<console::Console*>(c)->breaks.requestRunEnd(); }, &con);
  }
  divtest::TestState state;
  try {
    runOnChosenPath(con, state, run);
  } catch (const std::bad_alloc&) {
    con.runTimeError(console::stop::kOutOfStringSpace, nullptr);
  }
  con.endProgram(console::kExitNormal, Ending::Cancelled);
}
