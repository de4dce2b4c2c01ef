// The text that a key poll gives: 0, 1 or 2 characters, held in place so that a poll never
// allocates.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace console {

class KeyText {
 public:
  constexpr KeyText() = default;
  // The one-character text of a character code.
  static constexpr KeyText of(std::uint8_t code) { return KeyText(1, code, 0); }
  // The two-character text of an extended key: code 0, then the scan code.
  static constexpr KeyText extended(std::uint8_t scan) { return KeyText(2, 0, scan); }

  constexpr int size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr std::uint8_t operator[](int i) const { return bytes_[i]; }
  base::Text text() const { return base::Text(reinterpret_cast<const char*>(bytes_), size_); }

  friend constexpr bool operator==(const KeyText& a, const KeyText& b) {
    return a.size_ == b.size_ && (a.size_ < 1 || a.bytes_[0] == b.bytes_[0]) &&
           (a.size_ < 2 || a.bytes_[1] == b.bytes_[1]);
  }

 private:
  constexpr KeyText(std::uint8_t size, std::uint8_t first, std::uint8_t second)
      : size_(size), bytes_{first, second} {}

  std::uint8_t size_ = 0;
  std::uint8_t bytes_[2] = {0, 0};
};

}  // namespace console
