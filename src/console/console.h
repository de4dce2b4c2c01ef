// The console run-time support of one run: the screen, the key poll, the clock texts, the
// pseudo-random source, the break check and the one close-down that every end goes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "arithmetic/arithmetic_mode.h"
#include "console/break_check.h"
#include "console/clock_strings.h"
#include "console/console_control.h"
#include "console/keyboard.h"
#include "console/printer.h"
#include "console/random_source.h"
#include "console/screen.h"
#include "platform/io_thread.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/terminal_streams.h"
#include "terminal/display_memory.h"
#include "terminal/keyboard_buffer.h"

namespace console {

// How a run ended, as a report names it.
enum class Ending : std::uint8_t {
  Correct = 1,  // the run's bound reached, every product right
  Wrong,        // a wrong product: the failure report
  Cancelled,    // ESC: the cancel screen
  EndOfInput,   // the end of redirected input
  Break,        // the break key
  Error,        // a run-time error
  Signal,       // a signal that ends the program
};

// What the close-down knows of the end, for a report of the run.
struct EndOfRun {
  Ending ending = Ending::EndOfInput;
  int exitStatus = 0;
  int signal = 0;               // the signal the program dies by, or 0
  std::uint16_t errorCode = 0;  // a run-time error's number, or 0
  std::string errorMessage;     // its message
};

// The run beside the console: the pass loops it runs on other CPUs, and what hears of its end.
// Called on the test's thread.
class RunWatcher {
 public:
  // The passes of the run's other loops so far, which the panels add to the test's own count.
  virtual std::uint64_t otherLoopsPasses() = 0;
  // The check has taken a pause (true) or ended one: the other loops hold or go on.
  virtual void paused(bool paused) = 0;
  // The close-down has begun (once): every other pass loop is to stop now.
  virtual void stopLoops() = 0;
  // The run's own end, which it asked for (BreakCheck::requestRunEnd), at a break check: its
  // bound reached (the final panel) or a wrong product on another CPU (that failure report).
  // Ends the program, or returns for the end with status 0.
  virtual void endRun() = 0;
  // The end as it stands once the last output has gone.
  virtual void ended(const EndOfRun& end) = 0;

 protected:
  ~RunWatcher() = default;
};

struct StartOptions {
  const char* const* environment = nullptr;
  platform::SystemVersion version = platform::reportedSystemVersion();
  bool flawedDivider = false;  // every division by the model of the flawed divider
  // Standard input is not read as keys even when it is not a terminal (a bounded run under cron
  // or a CI runner has /dev/null there): the keys are the terminal's, where there is one.
  bool inputIsKeys = true;
  // Redirected standard output gets only what the end writes: the last screen of an outcome
  // (the cancel screen, the failure report, a bounded run's final panel) or the end's message.
  bool quiet = false;
};

class Console final : public ConsoleControl {
 public:
  // The start-up of the run-time support: the system version checks, then its steps in their
  // order (the arithmetic chosen, the standard streams recorded, the handled signals held, the
  // console's parts made, the arithmetic trap installed, the terminal taken, and last, once
  // everything its events reach exists, the I/O thread started), then NO87's echo (first, on an
  // old system). The close-down undoes the steps in the reverse order. May end the program (an
  // old system). There is one Console for a run; it lives until the process ends.
  static Console& start(const StartOptions& options);

  void checkBreak() { breaks.checkBreak(); }
  arithmetic::ArithmeticMode arithmeticMode() const { return arithmetic_.mode; }

  // The program's ends are ConsoleControl's, which the test calls too.
  void switchEcho() override { printer.switchEcho(); }
  void pauseChanged(bool paused) override;
  using ConsoleControl::endProgram;
  // The normal end of `ending`: nothing is written; the last screen stays. (A plain endProgram
  // is the end of redirected input, or with status 1 the failure report's.)
  [[noreturn]] void endProgram(int exitStatus, Ending ending);
  // The run beside the console; null for none.
  void watchRun(RunWatcher* watcher) { watcher_ = watcher; }
  std::uint64_t otherLoopsPasses() { return watcher_ ? watcher_->otherLoopsPasses() : 0; }

  // The parts that the division test uses. Making them starts no thread and changes nothing
  // outside the process: start() takes the system in its own steps.
  terminal::DisplayMemory display;
  terminal::KeyboardBuffer keys;
  platform::Hurry hurry;  // begun when the program is about to end, so that no write holds it up
  BreakCheck breaks;
  Printer printer;
  Screen screen;
  Keyboard keyboard;
  Clock clock;
  RandomSource random;

 private:
  Console(const arithmetic::ArithmeticChoice& arithmetic, std::uint16_t savedControlWord,
          platform::TerminalStreams streams, const StartOptions& options);

  void onEndProgram(int exitStatus) override;
  void onRunTimeError(int errorNumber, const void* returnAddress) override;
  void onStopByBreak() override;
  void onStopBySignal(int signal) override;
  void onStopByInterrupt() override;
  void onEndRun() override;

  // The steps after the parts are made, each in its own function.
  void installArithmeticTrap();
  void takeTerminal();
  void startIo();
  // What the I/O thread tells the console, on that thread.
  static void onEvent(const platform::Event& event, void* context);

  // Everything the start-up changed given back, in the reverse order; the closing notice first
  // when `stopCode` is not 0 and both standard input and output are terminals.
  [[noreturn]] void closeDown(Ending ending, std::uint16_t stopCode, int exitStatus,
                              int signal = 0);
  void closingNotice();
  // The keys' and signals' side, after the monitor. The hurry begins when what it heard ends the
  // program: a break, a termination, or `passedOn` (the key that went to the keyboard buffer)
  // being ESC for the test. No write to a device that takes nothing then holds the end up.
  void hurryIfEnding(const terminal::DecodedKey* passedOn);
  // Whether printed text goes to the display (standard output is a terminal and can show it).
  bool outputIsDisplay() const { return redirectedOutput_ == nullptr; }

  const arithmetic::ArithmeticChoice arithmetic_;
  const std::uint16_t savedControlWord_;
  const platform::TerminalStreams streams_;
  const bool keysFromTerminal_;  // the key poll takes the terminal's keys, not standard input
  const bool quiet_;
  bool closing_ = false;
  RunWatcher* watcher_ = nullptr;
  std::string report_;             // the run-time error report's line, once there is one
  std::uint16_t errorNumber_ = 0;  // its error number
  std::unique_ptr<platform::Terminal> terminal_;
  std::unique_ptr<platform::IoThread> io_;
  std::unique_ptr<platform::OutputFile> redirectedOutput_;
};

}  // namespace console
