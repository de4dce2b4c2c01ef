// Waiting for the keys that the I/O thread puts into the keyboard buffer, for the tests.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "terminal/keyboard_buffer.h"

namespace terminal {

// The next key in `buffer`, waiting up to a generous limit (the test fails, never hangs).
inline std::optional<KeyWord> nextKey(KeyboardBuffer& buffer) {
  using namespace std::chrono_literals;
  for (auto until = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < until;) {
    if (std::optional<KeyWord> key = buffer.pop()) return key;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

}  // namespace terminal
