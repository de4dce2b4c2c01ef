// Turns the bytes a terminal sends for its keys into PC keys: keyboard-buffer words, and the
// console control keys that never reach the buffer. A pure function of the bytes: no I/O, no
// clock; the caller says when the ESC timeout has run out.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/keyboard_buffer.h"

namespace platform {

enum class KeyRole : std::uint8_t {
  Ordinary,     // `word` goes to the keyboard buffer
  Break,        // Ctrl+Break: Ctrl+\ (28), kitty Ctrl+Pause, Ctrl+ScrollLock
  Pause,        // Ctrl+NumLock: Ctrl+] (29), kitty Ctrl+NumLock
  PrintScreen,  // Ctrl+PrtSc: Ctrl+^ (30), kitty Ctrl+PrintScreen; `word` is {0, 114} and passes through
  LockKey,      // a lock key alone (kitty CapsLock, NumLock, ScrollLock): never ends a pause
  KittyReply,   // the terminal answered CSI ? u: it speaks the kitty keyboard protocol
  DeviceReply,  // the terminal answered a primary device attributes request (CSI ? ... c)
  Count
};

struct DecodedKey {
  KeyWord word;  // for Ordinary and PrintScreen
  KeyRole role = KeyRole::Ordinary;
  bool alt = false;  // Alt was held (matters for Break and Pause)
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

class KeyDecoder {
 public:
  // How long a lone ESC waits for a following byte before it counts as the ESC key.
  static constexpr std::chrono::milliseconds kEscapeTimeout{40};
  // How long a sequence already under way (ESC [ ...) may wait for its end.
  static constexpr std::chrono::milliseconds kSequenceTimeout{200};

  // Decodes `bytes`, which may end in the middle of a sequence or a UTF-8 character; appends the
  // keys completed so far to `out`.
  void feed(std::span<const std::uint8_t> bytes, std::vector<DecodedKey>& out);
  // No byte came within wait(): a lone ESC becomes the ESC key, a partial sequence is dropped.
  void timeout(std::vector<DecodedKey>& out);
  // Whether bytes are held back waiting for more, and how long the reader should wait for them.
  bool pending() const { return !held_.empty(); }
  std::chrono::milliseconds wait() const;

 private:
  std::string held_;  // bytes of an unfinished sequence or character
};

}  // namespace platform
