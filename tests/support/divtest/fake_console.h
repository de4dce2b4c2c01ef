// The console that divtest's tests and the benchmark run the division test on, in place of the
// program's: the real screen on display memory, break check, keyboard buffer and key poll, a
// clock and the random source, and no terminal. The key poll takes typed keys from the keyboard
// buffer or reads redirected input (InputBytes). A test may add work of its own to every break
// check (`CheckHook`); the program's check does nothing more.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "console/break_check.h"
#include "console/clock_strings.h"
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

// Break check actions that take every request as a fault of the run: a message and abort().
console::BreakCheck::Actions refusedRequests();

// 12-07-1994 @ 09:05:08, the tests' fixed time.
platform::LocalTime testDay();

struct FakeConsoleSetup {
  int inputFd = -1;  // the key poll reads this descriptor; -1: the keyboard buffer
  console::Clock::Source clock = &platform::readLocalTime;
  console::BreakCheck::Actions breakActions = refusedRequests();
};

struct NoCheckHook {
  void operator()() const {}
};

template <class CheckHook = NoCheckHook>
struct FakeConsole {
  terminal::DisplayMemory display;
  terminal::KeyboardBuffer keys;
  console::BreakCheck breaks;
  console::Screen screen{display, nullptr, nullptr};
  console::Keyboard keyboard;
  console::Clock clock;
  console::RandomSource random;
  [[no_unique_address]] CheckHook onCheck;

  explicit FakeConsole(const FakeConsoleSetup& setup = {})
      : breaks(setup.breakActions),
        keyboard(keys, setup.inputFd < 0, setup.inputFd),
        clock(setup.clock) {}

  void checkBreak() {
    onCheck();
    breaks.checkBreak();
  }
  [[noreturn]] void endProgram(int status) { throw ProgramEnded{status}; }

  // Row `r` of display memory (1 at the top) as its characters.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < display.width(); ++c)
      s += static_cast<char>(display.get(r - 1, c).character);
    return s;
  }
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
