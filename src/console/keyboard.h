// The key poll: the next waiting key as a text of 0, 1 or 2 characters, never waiting. On the
// console it takes keys from the keyboard buffer; with standard input redirected it reads the
// next byte of the input (the buffer, which nothing fills then, is not looked at), and the end of
// the input ends the program.
#pragma once

#include <cstdint>
#include <memory>

#include "console/key_text.h"
#include "platform/keyboard_buffer.h"

namespace console {

class Keyboard {
 public:
  // Polls `buffer` when standard input is the console; otherwise reads file descriptor `inputFd`.
  Keyboard(platform::KeyboardBuffer& buffer, bool inputIsConsole, int inputFd = 0);
  ~Keyboard();

  // Takes the next waiting key out of the buffer; the empty text when none is waiting. Extended
  // keys give code 0 and their scan code; keys the PC does not report are dropped.
  KeyText poll() {
    if (inputIsConsole_) return buffer_.empty() ? KeyText{} : takeKey();
    if (next_ != end_) [[likely]] return KeyText::of(*next_++);
    return readInput();
  }

  // While it waits for redirected input, the poll also watches `fd` (an eventfd) and runs
  // `onWake` when it is signalled, so that a break or a termination is not held up by the input.
  void setWakeup(int fd, void (*onWake)()) {
    wakeFd_ = fd;
    onWake_ = onWake;
  }

  // The text a keyboard-buffer word gives, or the empty text for a key that the poll drops.
  static KeyText textOf(platform::KeyWord word);

 private:
  [[gnu::cold]] KeyText takeKey();
  [[gnu::cold]] KeyText readInput();

  platform::KeyboardBuffer& buffer_;
  bool inputIsConsole_;
  int inputFd_;
  std::unique_ptr<std::uint8_t[]> input_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  int wakeFd_ = -1;
  void (*onWake_)() = nullptr;
};

}  // namespace console
