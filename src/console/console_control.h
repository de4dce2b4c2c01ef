// What the services beneath the console (the screen, the printer, the key poll and the break
// check) may ask of the console that owns them: the program's ends, the printer echo's switch and
// the pause. The console implements it, and so does each test's stand-in.
#pragma once

#include <cstdlib>

namespace console {

// The exit statuses of the program's ends.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitRunTimeError = 2;

class ConsoleControl {
 public:
  // The run-time error report for `errorNumber` (a stop code), naming the place in the program's
  // code that `returnAddress` stands after (none: null), then the close-down.
  [[noreturn]] void runTimeError(int errorNumber, const void* returnAddress) {
    onRunTimeError(errorNumber, returnAddress);
    std::abort();  // no end returns
  }
  // The normal end: nothing is written; the last screen stays.
  [[noreturn]] void endProgram(int exitStatus = kExitNormal) {
    onEndProgram(exitStatus);
    std::abort();
  }
  // "*Break*" at the display's cursor, then the close-down.
  [[noreturn]] void stopByBreak() {
    onStopByBreak();
    std::abort();
  }
  // The close-down without the closing notice, then death by `signal` (SIGTERM or SIGHUP, or
  // SIGPIPE when the reader of standard output has gone).
  [[noreturn]] void stopBySignal(int signal) {
    onStopBySignal(signal);
    std::abort();
  }
  // SIGINT or Ctrl+C: "*Break*" at the display's cursor, the close-down without the closing
  // notice, then death by SIGINT, so that the shell or script that ran the program stops too.
  [[noreturn]] void stopByInterrupt() {
    onStopByInterrupt();
    std::abort();
  }
  // The end that the run asked for (BreakCheck::requestRunEnd): its bound reached, or a wrong
  // product on another CPU.
  [[noreturn]] void endRun() {
    onEndRun();
    std::abort();
  }
  // Ctrl+PrtSc: the printer echo on where it was off, off where it was on.
  virtual void switchEcho() = 0;
  // The break check has taken a pause (true) or ended one (false).
  virtual void pauseChanged(bool paused) = 0;

 protected:
  ~ConsoleControl() = default;
  // The ends as the console carries them out; none returns.
  virtual void onRunTimeError(int errorNumber, const void* returnAddress) = 0;
  virtual void onEndProgram(int exitStatus) = 0;
  virtual void onStopByBreak() = 0;
  virtual void onStopBySignal(int signal) = 0;
  // A stand-in that tells an interrupt from a break, or has a run of its own, says so.
  virtual void onStopByInterrupt() { onStopByBreak(); }
  virtual void onEndRun() { onEndProgram(kExitNormal); }
};

}  // namespace console
