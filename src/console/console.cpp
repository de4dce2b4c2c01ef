#include "console/console.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "console/fp/arithmetic.h"
#include "console/program_stop.h"
#include "platform/fpu_trap.h"
#include "platform/signals.h"

namespace console {
namespace {

Console* theConsole = nullptr;

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::unique_ptr<platform::OutputFile> makeRedirectedOutput(const platform::ConsoleStreams& streams,
                                                            const platform::Terminal* terminal) {
  if (streams.outputIsConsole && terminal && terminal->hasDisplay()) return nullptr;
  const auto buffering = streams.outputIsConsole ? platform::Buffering::Line : platform::Buffering::Full;
  return std::make_unique<platform::OutputFile>(1, platform::OutputFile::faultsMatter(1), buffering);
}

BreakCheck::Actions breakActions() {
  BreakCheck::Actions a;
  a.switchEcho = [](void*) { theConsole->printer.switchEcho(); };
  a.stopByBreak = [](void*) { theConsole->stopByBreak(); };
  a.stopBySignal = [](void*, int signal) { theConsole->stopBySignal(signal); };
  return a;
}

}  // namespace

Console& Console::start(const StartOptions& options) {
  if (options.version.major < 2) std::_Exit(kExitNormal);  // too old even to say so
  return *new Console(options);                             // lives until the process ends
}

Console::Console(const StartOptions& options)
    : breaks(breakActions()),
      streams(platform::probeConsoleStreams()),
      arithmetic_(fp::chooseArithmetic(options.environment, options.flawedDivider)),
      startedUp_(startUp(options)),
      terminal_(platform::Terminal::open(display)),
      redirectedOutput_(makeRedirectedOutput(streams, terminal_.get())),
      printer(platform::printerPath()),
      screen(display, redirectedOutput_.get(), &printer),
      keyboard(keys, streams.inputIsConsole) {
  keyboard.setWakeup(wakeFd_, [] { theConsole->checkBreak(); });
  if (streams.inputIsConsole) {
    terminal_->startKeyboard(
        keys, [](const platform::DecodedKey& key, void*) { return theConsole->breaks.monitor(key); }, nullptr);
  }
  startSignalHandling();
}

void Console::startSignalHandling() {
  platform::SignalActions signals;
  signals.breakRequest = [](void*) {
    theConsole->breaks.requestBreak();
    theConsole->wakeMain();
  };
  signals.terminationRequest = [](void*, int signal) {
    theConsole->breaks.requestTermination(signal);
    theConsole->wakeMain();
    theConsole->keys.close();  // ends a wait for the closing notice's key
    // The main thread ends the program at its next break check; should it be stuck (a write to
    // a full pipe, say), end it from here.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    platform::Terminal::restoreFromSignal();
    platform::dieBySignal(signal);
  };
  signals.suspend = [](void*) { theConsole->terminal_->suspend(); };
  signals.resume = [](void*) { theConsole->terminal_->resume(); };
  signals.repaint = [](void*) { theConsole->terminal_->repaint(); };
  platform::startSignalHandling(signals);
}

bool Console::startUp(const StartOptions& options) {
  theConsole = this;
  fp::echoChoice(arithmetic_, 1);
  if (arithmetic_.mode == fp::ArithmeticMode::Hardware) savedControlWord_ = fp::startHardware();

  if (options.version.major == 2 && options.version.minor < 10) {
    writeAll(1, "\r\n");
    writeAll(1, stopMessage(stop::kOldSystem));
    writeAll(1, "\r\n");
    if (arithmetic_.mode == fp::ArithmeticMode::Hardware) fp::stopHardware(savedControlWord_);
    std::_Exit(kExitRunTimeError);
  }

  setProgramStopHandlers({[](int n, const void* at) { theConsole->runTimeError(n, at); },
                          [] { theConsole->endProgram(); }});
  platform::installArithmeticTrap([](int n, std::uintptr_t at) {
    // `at` is the faulting instruction itself, not a return address.
    theConsole->runTimeError(n, reinterpret_cast<const void*>(at + 1));
  });

  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Before any other thread starts, so that all inherit the mask; the signal thread itself starts
  // once the console is whole.
  platform::holdSignals([] { platform::Terminal::restoreFromSignal(); });
  return true;
}

void Console::wakeMain() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void Console::endProgram(int exitStatus) { closeDown(stop::kNormalEnd, exitStatus); }

void Console::stopByBreak() {
  keys.flush();
  screen.consoleWrite(stopMessage(stop::kBreak));
  closeDown(stop::kBreak, kExitNormal);
}

void Console::stopBySignal(int signal) { closeDown(stop::kNormalEnd, 128 + signal, signal); }

void Console::runTimeError(int errorNumber, const void* returnAddress) {
  if (closing_) closeDown(static_cast<std::uint16_t>(errorNumber), kExitRunTimeError);
  // A return address stands just after its call; one byte back is inside the call instruction,
  // the line that addr2line should name.
  const std::uintptr_t offset =
      returnAddress ? platform::imageOffset(static_cast<const char*>(returnAddress) - 1) : 0;
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>((offset >> 16) & 0xFFFF),
                static_cast<unsigned>(offset & 0xFFFF));
  screen.consoleLineEnd();
  screen.consoleWrite(stopMessage(static_cast<std::uint16_t>(errorNumber)));
  screen.consoleWrite(" in line No line number in module QUOTRUN  at address ");
  screen.consoleWrite(address);
  screen.consoleLineEnd();
  closeDown(static_cast<std::uint16_t>(errorNumber), kExitRunTimeError);
}

void Console::closingNotice() {
  screen.consoleLineEnd();
  screen.consoleWrite("Hit any key to return to system");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  keys.flush();
  terminal_->flush();
  if (keys.waitForKey()) keys.pop();
  screen.consoleLineEnd();
}

void Console::closeDown(std::uint16_t stopCode, int exitStatus, int signal) {
  const bool first = !closing_;
  closing_ = true;
  if (first && signal == 0 && stopCode != stop::kNormalEnd && streams.inputIsConsole && outputIsDisplay())
    closingNotice();
  if (signal == 0) signal = breaks.terminationSignal();
  if (signal != 0) exitStatus = 128 + signal;
  if (screen.used()) screen.showCursorAtScreenCursor();
  if (terminal_) terminal_->restore();
  if (redirectedOutput_) redirectedOutput_->flush();
  platform::removeArithmeticTrap();
  if (arithmetic_.mode == fp::ArithmeticMode::Hardware) fp::stopHardware(savedControlWord_);
  if (signal != 0) platform::dieBySignal(signal);
  std::_Exit(exitStatus);
}

}  // namespace console
