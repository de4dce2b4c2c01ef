// The key poll: the next waiting key as a text of 0, 1 or 2 characters, never waiting. When
// standard input is a terminal it takes keys from the keyboard buffer. With standard input
// redirected it reads the next byte of the input; the buffer, which nothing fills then, is not
// looked at. The end of the input ends the program. A read that fails is the run-time error
// "Device I/O error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/break_check.h"
#include "console/console_control.h"
#include "console/key_text.h"
#include "platform/input_file.h"
#include "terminal/keyboard_buffer.h"

namespace console {

class Keyboard {
 public:
  // Redirected input is read this much at a time. Against 1 MiB reads it is as fast from a file
  // and from a pipe (whose writer keeps the pipe's own 1 MiB ahead), and the chunk, all of which a
  // read touches, costs 768 KiB less of the program's memory. Smaller chunks are slower: a pipe's
  // writer is woken more often.
  static constexpr std::size_t kInputChunk = 256 << 10;

  // Polls `buffer` when standard input is a terminal; otherwise reads file descriptor `inputFd`.
  // While it waits for that input, a wake() runs `breaks`' check (when given) and waits again,
  // so that a break or a termination is not held up by the input. The input's end and its
  // failure end the program through `control`.
  Keyboard(ConsoleControl& control, terminal::KeyboardBuffer& buffer, bool inputIsTerminal,
           int inputFd = 0, BreakCheck* breaks = nullptr);
  ~Keyboard();

  // Takes the next waiting key out of the buffer; the empty text when none is waiting. Extended
  // keys give code 0 and their scan code; keys the PC does not report are dropped.
  KeyText poll() {
    if (inputIsTerminal_) return buffer_.empty() ? KeyText{} : takeKey();
    if (next_ != end_) [[likely]]
      return KeyText::of(*next_++);
    return readInput();
  }

  // Ends a wait for redirected input (any thread).
  void wake() noexcept {
    if (input_) input_->wake();
  }

  // Where poll() looks, for a loop that polls the same way in place of calling it (the x87 pass
  // kernel) and calls poll() itself whenever it would take its slow path.
  struct Source {
    // Input from a terminal: the keyboard buffer's two positions, which differ when a key waits.
    struct BufferPositions {
      const std::uint32_t* write;
      const std::uint32_t* read;
    };
    // With standard input redirected: the next byte of the input and the end of the bytes read.
    // poll() moves both; the loop moves the next byte as it takes bytes itself.
    struct InputPositions {
      const std::uint8_t** next;
      const std::uint8_t* const* end;
    };
    union Positions {
      BufferPositions buffer;
      InputPositions input;
    };
    bool fromBuffer;  // which of the two `at` holds
    Positions at;
  };
  Source source() {
    if (inputIsTerminal_)
      return {true, {.buffer = {buffer_.writePosition(), buffer_.readPosition()}}};
    return {false, {.input = {&next_, &end_}}};
  }

  // The text a keyboard-buffer word gives, or the empty text for a key that the poll drops.
  static KeyText textOf(terminal::KeyWord word);

 private:
  [[gnu::cold]] KeyText takeKey();
  // Not inlined, so that a failed read names the poll's caller.
  [[gnu::cold, gnu::noinline]] KeyText readInput();

  terminal::KeyboardBuffer& buffer_;
  bool inputIsTerminal_;
  std::unique_ptr<platform::InputFile> input_;
  std::unique_ptr<std::uint8_t[]> chunk_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  BreakCheck* breaks_;
  ConsoleControl& control_;
};

}  // namespace console
