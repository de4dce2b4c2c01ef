// Redirected standard input as the key poll reads it: bytes in chunks, a wait that another thread
// can end, and the end of the input told apart from a read that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/wakeup.h"

namespace platform {

class InputFile {
 public:
  // Reads `fd` (not owned). A pipe gets a larger buffer where the system allows one, so that its
  // writer and this reader take turns less often.
  explicit InputFile(int fd);

  struct Got {
    enum Kind : std::uint8_t {
      Bytes,   // `count` bytes were read
      End,     // the input is at its end
      Failed,  // the read failed with `error` (an errno value)
      Woken,   // wake() was called
    } kind;
    std::size_t count = 0;
    int error = 0;
  };
  // Waits until bytes can be read, the input ends, a read fails or wake() is called, and reads
  // up to `into.size()` bytes. A wake-up is taken by the call that reports it.
  Got read(std::span<std::uint8_t> into);
  // Ends a wait in read(), or the next one; any thread, and a signal handler too.
  void wake() noexcept { wakeup_.wake(); }

 private:
  int fd_;
  Wakeup wakeup_;
};

}  // namespace platform
