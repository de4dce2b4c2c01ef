// The console run-time support of one run: the screen, the key poll, the clock texts, the
// pseudo-random source, the break check and the one close-down that every end goes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "arithmetic/arithmetic_mode.h"
#include "console/break_check.h"
#include "console/clock_strings.h"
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

// The exit statuses of the program's ends.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitRunTimeError = 2;

// The steps of the start-up, in their order; the close-down undoes them in the reverse order.
enum class StartStep : std::uint8_t {
  ArithmeticChosen = 1,  // the run's control word loaded (before the version check)
  StreamsRecorded,       // whether standard input and output are terminals
  SignalsHeld,           // handled signals blocked before any thread starts, so that all inherit it
  PartsMade,             // the console's parts, wired to each other; no thread yet
  EndsInstalled,         // run-time errors, normal end and the arithmetic trap reach the console
  TerminalTaken,         // display geometry and where printed text goes; nothing changed yet
  IoThreadStarted,       // last, once everything its events reach exists: the terminal taken
                         // (raw mode when the keys come from it) and the I/O thread
};

struct StartOptions {
  const char* const* environment = nullptr;
  platform::SystemVersion version = platform::reportedSystemVersion();
  bool flawedDivider = false;  // every division by the model of the flawed divider
  // Called after each step of the start-up, on the main thread (tests watch the start-up).
  void (*afterStep)(StartStep step, void* context) = nullptr;
  void* context = nullptr;
};

class Console {
 public:
  // The start-up of the run-time support: the system version checks, then the steps of
  // StartStep in their order, then NO87's echo (first, on an old system). May end the program
  // (an old system). There is one Console for a run; it lives until the process ends.
  static Console& start(const StartOptions& options);

  void checkBreak() { breaks.checkBreak(); }
  arithmetic::ArithmeticMode arithmeticMode() const { return arithmetic_.mode; }

  // The normal end: nothing is written; the last screen stays.
  [[noreturn]] void endProgram(int exitStatus = kExitNormal);
  // The run-time error report for `errorNumber`, then the close-down.
  [[noreturn]] void runTimeError(int errorNumber, const void* returnAddress);
  // "*Break*" at the display's cursor, then the close-down.
  [[noreturn]] void stopByBreak();
  // SIGTERM or SIGHUP: the close-down without the closing notice, then death by the signal.
  [[noreturn]] void stopBySignal(int signal);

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
          platform::TerminalStreams streams);

  // The steps after PartsMade, each in its own function.
  void installEnds();
  void takeTerminal();
  void startIo();
  // What the I/O thread tells the console, on that thread.
  static void onEvent(const platform::Event& event, void* context);

  // Everything the start-up changed given back, in the reverse order; the closing notice first
  // when `stopCode` is not 0 and both standard input and output are terminals.
  [[noreturn]] void closeDown(std::uint16_t stopCode, int exitStatus, int signal = 0);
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
  bool closing_ = false;
  std::string report_;  // the run-time error report's line, once there is one
  std::unique_ptr<platform::Terminal> terminal_;
  std::unique_ptr<platform::IoThread> io_;
  std::unique_ptr<platform::OutputFile> redirectedOutput_;
};

}  // namespace console
