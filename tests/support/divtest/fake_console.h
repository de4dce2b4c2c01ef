// The console that divtest's tests and the benchmark run the division test on, in place of the
// program's: the real screen on display memory, break check, keyboard buffer and key poll, a
// clock and the random source, and no terminal. The key poll takes typed keys from the keyboard
// buffer or reads redirected input (InputBytes). A test may add work of its own to every break
// check (`CheckHook`); the program's check does nothing more. As the program's console, it is
// what its services ask to end the program: the normal end throws ProgramEnded, and any other
// request is a fault of the run, unless the break check's go to a control of the test's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "console/break_check.h"
#include "console/clock_strings.h"
#include "console/console_control.h"
#include "console/keyboard.h"
#include "console/random_source.h"
#include "console/screen.h"
#include "divtest/console_services.h"
#include "terminal/display_memory.h"
#include "terminal/keyboard_buffer.h"

namespace divtest::testing {

// Thrown where the program would end, so that the run ends instead.
struct ProgramEnded {
  int status;
};

// A request that the run was not to make: a message and abort().
[[noreturn]] void refuse(const char* what);

// 12-07-1994 @ 09:05:08, the tests' fixed time.
platform::LocalTime testDay();

struct FakeConsoleSetup {
  int inputFd = -1;  // the key poll reads this descriptor; -1: the keyboard buffer
  console::Clock::Source clock = &platform::readLocalTime;
  // Where the break check's requests go (the echo, the pause, a break, a signal); null: the
  // console itself, which refuses them.
  console::ConsoleControl* breakControl = nullptr;
};

struct NoCheckHook {
  void operator()() const {}
};

template <class CheckHook = NoCheckHook>
struct FakeConsole : console::ConsoleControl {
  terminal::DisplayMemory display;
  terminal::KeyboardBuffer keys;
  console::BreakCheck breaks;
  console::Screen screen{*this, display, nullptr, nullptr};
  console::Keyboard keyboard;
  console::Clock clock;
  console::RandomSource random;
  [[no_unique_address]] CheckHook onCheck;

  explicit FakeConsole(const FakeConsoleSetup& setup = {})
      : breaks(setup.breakControl != nullptr ? *setup.breakControl : *this),
        keyboard(*this, keys, setup.inputFd < 0, setup.inputFd),
        clock(setup.clock) {}

  void checkBreak() {
    onCheck();
    breaks.checkBreak();
  }
  void switchEcho() override { refuse("printer echo"); }
  void pauseChanged(bool) override {}  // the check holds the run; nothing more to show

  // Row `r` of display memory (1 at the top) as its characters.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < display.width(); ++c)
      s += static_cast<char>(display.get(r - 1, c).character);
    return s;
  }

 private:
  void onEndProgram(int status) override { throw ProgramEnded{status}; }
  void onRunTimeError(int, const void*) override { refuse("run-time error"); }
  void onStopByBreak() override { refuse("break"); }
  void onStopBySignal(int) override { refuse("termination signal"); }
};

static_assert(KernelConsoleServices<FakeConsole<>>);

// Redirected input for the key poll: bytes in a memory file, read from its start.
class InputBytes {
 public:
  explicit InputBytes(std::string_view bytes);
  // `count` zero bytes, without writing them.
  static InputBytes zeros(off_t count);
  ~InputBytes();
  InputBytes(InputBytes&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  int fd() const { return fd_; }

 private:
  InputBytes() = default;
  int fd_ = -1;
};

}  // namespace divtest::testing
