// The console run-time support of one run: the screen, the key poll, the clock texts, the
// pseudo-random source, the break check and the one close-down that every end goes through.
#pragma once

#include <cstdint>
#include <memory>

#include "console/break_check.h"
#include "console/clock_strings.h"
#include "console/fp/arithmetic_mode.h"
#include "console/keyboard.h"
#include "console/printer.h"
#include "console/random_source.h"
#include "console/screen.h"
#include "platform/display_memory.h"
#include "platform/keyboard_buffer.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace console {

// The exit statuses of the program's ends.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitRunTimeError = 2;

struct StartOptions {
  const char* const* environment = nullptr;
  platform::SystemVersion version = platform::reportedSystemVersion();
  bool flawedDivider = false;  // every division by the model of the flawed divider
};

class Console {
 public:
  // The start-up of the run-time support, in order: the system version checks, the choice of
  // the arithmetic, the trap and signal handlers, the console streams and the key monitor. May
  // end the program (an old system). There is one Console for a run.
  static Console& start(const StartOptions& options);

  void checkBreak() { breaks.checkBreak(); }
  fp::ArithmeticMode arithmeticMode() const { return arithmetic_.mode; }

  // The normal end: nothing is written; the last screen stays.
  [[noreturn]] void endProgram(int exitStatus = kExitNormal);
  // The run-time error report for `errorNumber`, then the close-down.
  [[noreturn]] void runTimeError(int errorNumber, const void* returnAddress);
  // "*Break*" at the display's cursor, then the close-down.
  [[noreturn]] void stopByBreak();
  // SIGTERM or SIGHUP: the close-down without the closing notice, then death by the signal.
  [[noreturn]] void stopBySignal(int signal);

 private:
  explicit Console(const StartOptions& options);
  // The steps of the start-up before the console is taken; false never (it ends the program).
  bool startUp(const StartOptions& options);
  // Everything the start-up changed given back; the closing notice first when `stopCode` is not
  // 0 and both standard input and output are the console.
  [[noreturn]] void closeDown(std::uint16_t stopCode, int exitStatus, int signal = 0);
  void closingNotice();
  // Whether printed text goes to the display (standard output is the console and can show it).
  bool outputIsDisplay() const { return redirectedOutput_ == nullptr; }
  // Wakes the main thread where it may block on input (redirected standard input).
  void wakeMain();
  // The signal thread, once every member its actions reach exists.
  void startSignalHandling();

 public:
  platform::DisplayMemory display;
  platform::KeyboardBuffer keys;
  BreakCheck breaks;
  const platform::ConsoleStreams streams;

 private:
  fp::ArithmeticChoice arithmetic_;
  std::uint16_t savedControlWord_ = 0;
  int wakeFd_ = -1;
  bool closing_ = false;
  bool startedUp_;
  std::unique_ptr<platform::Terminal> terminal_;
  std::unique_ptr<platform::OutputFile> redirectedOutput_;

 public:
  Printer printer;
  Screen screen;
  Keyboard keyboard;
  Clock clock;
  RandomSource random;
};

}  // namespace console
