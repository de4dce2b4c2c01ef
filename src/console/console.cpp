#include "console/console.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "arithmetic/arithmetic.h"
#include "console/program_stop.h"
#include "platform/fpu_trap.h"
#include "platform/io_thread.h"
#include "platform/signals.h"

namespace console {
namespace {

Printer makePrinter(ConsoleControl& control, const platform::Hurry& hurry) {
  const platform::PrinterSetting setting = platform::printerSetting();
  return Printer(control, setting.path, setting.create, setting.timeoutMs, &hurry);
}

// Ctrl+C, the terminal's interrupt key.
bool isInterruptKey(const terminal::DecodedKey& key) {
  return key.role == terminal::KeyRole::Ordinary && key.word.character == 3 && !key.alt;
}

// The status of the division test's end after its failure report.
constexpr int kExitFailureReport = 1;

// The closing notice's short pause before it discards the keys waiting: a key struck with the
// one that stopped the program (the rest of a sequence, a held key's repeat) is discarded with
// them, not taken as the key that returns to the system.
constexpr std::chrono::milliseconds kClosingNoticePause{5};

Console& of(void* context) { return *static_cast<Console*>(context); }

// A start-up that cannot go on: one line on standard error, status 2. The caller has given back
// what it had taken.
[[noreturn]] void cannotStart(const std::string& why) {
  platform::writeAll(2, "quotrun: " + why + "\n");
  std::_Exit(kExitRunTimeError);
}

// The run-time error report's line for `errorNumber`, naming the place of the failing call that
// `returnAddress` stands after (0000:0000 for none).
std::string reportLine(int errorNumber, const void* returnAddress) {
  // A return address stands just after its call; one byte back is inside the call instruction,
  // the line that addr2line should name.
  const std::uintptr_t offset =
      returnAddress ? platform::imageOffset(static_cast<const char*>(returnAddress) - 1) : 0;
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X",
                static_cast<unsigned>((offset >> 16) & 0xFFFF),
                static_cast<unsigned>(offset & 0xFFFF));
  std::string line(stopMessage(static_cast<std::uint16_t>(errorNumber)));
  line += " in line No line number in module QUOTRUN  at address ";
  line += address;
  return line;
}

}  // namespace

Console& Console::start(const StartOptions& options) {
  if (options.version.major < 2) std::_Exit(kExitNormal);  // too old even to say so
  if (const long stack = platform::stackLimitKiB(); stack < platform::kLeastStackKiB) {
    cannotStart("a stack limit of " + std::to_string(stack) + " KiB is too small: it needs " +
                std::to_string(platform::kLeastStackKiB) + " KiB or more (ulimit -s)");
  }

  const arithmetic::ArithmeticChoice arithmetic =
      arithmetic::chooseArithmetic(options.environment, options.flawedDivider);
  const std::string echo = arithmetic::echoLine(arithmetic);
  const bool hardware = arithmetic.mode == arithmetic::ArithmeticMode::Hardware;
  const std::uint16_t savedControlWord = hardware ? arithmetic::startHardware() : 0;
  if (options.version.major == 2 && options.version.minor < 10) {
    platform::writeAll(1, echo);
    platform::writeAll(1, "\r\n");
    platform::writeAll(1, stopMessage(stop::kOldSystem));
    platform::writeAll(1, "\r\n");
    if (hardware) arithmetic::stopHardware(savedControlWord);
    std::_Exit(kExitRunTimeError);
  }

  const platform::TerminalStreams streams = platform::probeTerminalStreams();

  // A fatal signal gives the terminal back, then writes out the whole lines that redirected
  // output still holds.
  platform::holdSignals([] {
    platform::Terminal::restoreFromSignal();
    platform::OutputFile::writeLinesFromSignal();
  });

  // A thread that cannot start, or memory that runs out, ends the start-up with the terminal as
  // it was found.
  Console* con = nullptr;
  try {
    con = new Console(arithmetic, savedControlWord, streams, options);

    con->installArithmeticTrap();

    con->takeTerminal();

    con->startIo();
    // NO87's echo goes to the terminal once the I/O thread has asked it how it has its modes
    // (the flush returns when the questions have gone), so that an echo that changes them does
    // not outlive the run. Nothing is to be done about a failed echo.
    if (!echo.empty() && streams.outputIsTerminal && con->io_) con->io_->flush();
    platform::writeAll(1, echo);
  } catch (const std::bad_alloc&) {
    if (con != nullptr) con->terminal_.reset();
    cannotStart("cannot start: out of memory");
  } catch (const std::system_error& e) {
    if (con != nullptr) con->terminal_.reset();
    cannotStart("cannot start a thread: " + e.code().message());
  }
  return *con;
}

Console::Console(const arithmetic::ArithmeticChoice& arithmetic, std::uint16_t savedControlWord,
                 platform::TerminalStreams streams, const StartOptions& options)
    : breaks(*this),
      printer(makePrinter(*this, hurry)),
      screen(*this, display, nullptr, &printer),
      keyboard(*this, keys, streams.inputIsTerminal || !options.inputIsKeys, 0, &breaks),
      arithmetic_(arithmetic),
      savedControlWord_(savedControlWord),
      streams_(streams),
      keysFromTerminal_(streams.inputIsTerminal || !options.inputIsKeys),
      quiet_(options.quiet) {}

void Console::installArithmeticTrap() {
  platform::installArithmeticTrap(
      [](void* c, std::uint8_t exceptions, std::uintptr_t at) {
        // `at` is the faulting instruction itself, not a return address.
        of(c).runTimeError(arithmeticError(exceptions), reinterpret_cast<const void*>(at + 1));
      },
      this);
}

void Console::takeTerminal() {
  terminal_ = platform::Terminal::open(display);
  if (streams_.outputIsTerminal && terminal_->hasDisplay()) return;
  const auto buffering =
      streams_.outputIsTerminal ? platform::Buffering::Line : platform::Buffering::Full;
  redirectedOutput_ = std::make_unique<platform::OutputFile>(1, platform::Faults::Device, buffering,
                                                             false, -1, &hurry);
  redirectedOutput_->keepLinesOnFatalSignal();
  screen.redirect(redirectedOutput_.get(), streams_.outputIsTerminal);
  if (quiet_ && !streams_.outputIsTerminal) screen.setQuiet();
}

// The terminal is the keyboard also when standard input is redirected: its keys then fill a
// buffer that the poll does not read, but the control keys act as always. The program waits for
// the foreground only where the terminal is its screen or its input.
void Console::startIo() {
  io_ = std::make_unique<platform::IoThread>(terminal_.get(), display, platform::handledSignals(),
                                             streams_.inputIsTerminal || streams_.outputIsTerminal,
                                             &Console::onEvent, this);
}

// A key that the monitor takes, and a break or a termination, wake a poll that waits for
// redirected input, so that they are not held up by it.
void Console::onEvent(const platform::Event& event, void* context) {
  Console& con = of(context);
  using Kind = platform::Event::Kind;
  switch (event.kind) {
    case Kind::Key:
    case Kind::ControlKey: {
      if (isInterruptKey(event.key)) {  // as SIGINT, which the terminal's raw mode does not send
        con.breaks.requestInterrupt();
        con.keyboard.wake();
        con.hurryIfEnding(nullptr);
        break;
      }
      const bool passOn = con.breaks.monitor(event.key);
      if (!passOn) {
        con.keyboard.wake();
      } else if (event.key.role == terminal::KeyRole::Ordinary ||
                 event.key.role == terminal::KeyRole::PrintScreen) {
        con.keys.push(event.key.word);
      }
      con.hurryIfEnding(passOn ? &event.key : nullptr);
      break;
    }
    case Kind::Break:
      if (event.signal == SIGINT) con.breaks.requestInterrupt();
      else con.breaks.requestBreak();
      con.keyboard.wake();
      con.hurryIfEnding(nullptr);
      break;
    case Kind::Termination:
      // The test's thread ends the program at its next break check (the I/O thread ends it
      // itself should that not come soon).
      con.breaks.requestTermination(event.signal);
      con.hurryIfEnding(nullptr);
      con.keyboard.wake();
      con.keys.close();  // ends a wait for the closing notice's key
      break;
    case Kind::TerminalReply:
    case Kind::Suspend:
    case Kind::Resume: break;
  }
}

void Console::hurryIfEnding(const terminal::DecodedKey* passedOn) {
  const bool escapeForTheTest = passedOn != nullptr && keysFromTerminal_ &&
                                passedOn->role == terminal::KeyRole::Ordinary &&
                                passedOn->word.character == 27;
  if (escapeForTheTest || breaks.endRequested()) hurry.begin();
}

void Console::onEndProgram(int exitStatus) {
  closeDown(exitStatus == kExitFailureReport ? Ending::Wrong : Ending::EndOfInput, stop::kNormalEnd,
            exitStatus);
}

void Console::endProgram(int exitStatus, Ending ending) {
  closeDown(ending, stop::kNormalEnd, exitStatus);
}

void Console::onEndRun() {
  if (watcher_) watcher_->endRun();
  endProgram(kExitNormal, Ending::Correct);
}

void Console::onStopByBreak() {
  keys.flush();
  screen.endQuiet(false);
  screen.consoleWrite(stopMessage(stop::kBreak));
  closeDown(Ending::Break, stop::kBreak, kExitNormal);
}

void Console::onStopByInterrupt() {
  keys.flush();
  screen.endQuiet(false);
  screen.consoleWrite(stopMessage(stop::kBreak));
  closeDown(Ending::Signal, stop::kBreak, 128 + SIGINT, SIGINT);
}

void Console::onStopBySignal(int signal) {
  closeDown(Ending::Signal, stop::kNormalEnd, 128 + signal, signal);
}

void Console::pauseChanged(bool paused) {
  if (paused) screen.writeHeld();  // what a terminal of lines shows while paused
  display.setFrozen(paused);
  if (watcher_) watcher_->paused(paused);
}

void Console::onRunTimeError(int errorNumber, const void* returnAddress) {
  const auto code = static_cast<std::uint16_t>(errorNumber);
  if (closing_) closeDown(Ending::Error, code, kExitRunTimeError);
  report_ = reportLine(errorNumber, returnAddress);
  errorNumber_ = code;
  screen.endQuiet(false);
  screen.consoleLineEnd();
  screen.consoleWrite(report_);
  screen.consoleLineEnd();
  closeDown(Ending::Error, code, kExitRunTimeError);
}

void Console::closingNotice() {
  screen.consoleLineEnd();
  screen.consoleWrite("Hit any key to return to system");
  std::this_thread::sleep_for(kClosingNoticePause);
  keys.flush();
  if (io_) io_->flush();  // until the notice is on the screen
  if (keys.waitForKey()) keys.pop();
  screen.consoleLineEnd();
}

// The start-up's steps undone from the last: the I/O thread draws the last screen, gives the
// terminal back and ends, then the ends and the arithmetic are given back.
void Console::closeDown(Ending ending, std::uint16_t stopCode, int exitStatus, int signal) {
  const bool first = !closing_;
  closing_ = true;
  RunWatcher* const watcher = first ? watcher_ : nullptr;
  if (watcher) watcher->stopLoops();
  screen.endUpdates();  // a break or an error may come in the middle of a panel
  // Quiet output keeps the last screen of an outcome of the test; any other end writes its own.
  screen.endQuiet(ending == Ending::Correct || ending == Ending::Wrong ||
                  ending == Ending::Cancelled);
  if (first && signal == 0 && stopCode != stop::kNormalEnd && streams_.inputIsTerminal &&
      outputIsDisplay())
    closingNotice();
  if (signal == 0) signal = breaks.terminationSignal();
  if (signal != 0) exitStatus = 128 + signal;
  if (screen.used()) screen.showCursorAtScreenCursor();
  if (io_) io_->stop();
  // What redirected output still holds goes out as any other: a device fault loses it and is a
  // run-time error. A report that cannot reach standard output so goes to standard error too,
  // below the terminal given back.
  if (redirectedOutput_) {
    if (const platform::DeviceFault fault = redirectedOutput_->flush();
        fault == platform::DeviceFault::ReaderGone) {
      if (signal == 0) signal = SIGPIPE;
    } else if (fault != platform::DeviceFault::None) {
      exitStatus = kExitRunTimeError;
      if (report_.empty()) {
        report_ = reportLine(platform::errorNumberOf(fault), nullptr);
        errorNumber_ = static_cast<std::uint16_t>(platform::errorNumberOf(fault));
        ending = Ending::Error;
      }
      platform::writeAll(2, "quotrun: " + report_ + "\n");
    }
  }
  if (watcher) {
    EndOfRun end;
    end.ending = signal != 0 ? Ending::Signal : ending;
    end.exitStatus = signal != 0 ? 128 + signal : exitStatus;
    end.signal = signal;
    if (end.ending == Ending::Error) {
      end.errorCode = errorNumber_ != 0 ? errorNumber_ : stopCode;
      end.errorMessage = std::string(stopMessage(end.errorCode));
    }
    if (signal == SIGPIPE && platform::ignoredAtStart(SIGPIPE)) {  // the end below, as a filter's
      end = {Ending::Error, kExitRunTimeError, 0, 0, "standard output: Broken pipe"};
    }
    watcher->ended(end);
  }
  platform::removeArithmeticTrap();
  if (arithmetic_.mode == arithmetic::ArithmeticMode::Hardware)
    arithmetic::stopHardware(savedControlWord_);
  if (signal == SIGPIPE && platform::ignoredAtStart(SIGPIPE)) {
    // The reader has gone, and whoever started the program wants no death by SIGPIPE: it says
    // so as a filter then does.
    platform::writeAll(2, "quotrun: standard output: Broken pipe\n");
    std::_Exit(kExitRunTimeError);
  }
  if (signal != 0) platform::dieBySignal(signal);
  std::_Exit(exitStatus);
}

}  // namespace console
