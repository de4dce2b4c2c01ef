// Turns the bytes a terminal sends for its keys into PC keys: keyboard-buffer words, and the
// console control keys that never reach the buffer. KeyParser frames the bytes into characters
// and sequences; here each of those gets its meaning as a PC key. It is a pure function of the
// bytes, with no I/O and no clock. The caller says when the ESC timeout has run out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "terminal/key_parser.h"
#include "terminal/keyboard_buffer.h"

namespace terminal {

enum class KeyRole : std::uint8_t {
  Ordinary,     // `word` goes to the keyboard buffer
  Break,        // Ctrl+Break: Ctrl+\ (28), kitty Ctrl+Pause, Ctrl+ScrollLock
  Pause,        // Ctrl+NumLock: Ctrl+] (29), kitty Ctrl+NumLock
  PrintScreen,  // Ctrl+PrtSc: Ctrl+^ (30), kitty Ctrl+PrintScreen; `word` {0, 114} goes through
  LockKey,      // a lock key alone (kitty CapsLock, NumLock, ScrollLock): never ends a pause
  KittyReply,   // the terminal answered CSI ? u: it speaks the kitty keyboard protocol
  DeviceReply,  // the terminal answered a primary device attributes request (CSI ? ... c)
  ModeReply,    // the terminal answered a mode request (CSI ? mode ; setting $ y)
  StatusReply,  // the terminal answered a status report request (CSI 0 n)
  Count
};

struct DecodedKey {
  KeyWord word;  // for Ordinary and PrintScreen; {0, 0} for the other roles
  KeyRole role = KeyRole::Ordinary;
  bool alt = false;  // Alt was held (only Break, Pause and PrintScreen carry it)
  // A ModeReply's DEC private mode and its setting: 1 set, 2 reset, 3 always set, 4 always
  // reset, 0 not known to the terminal.
  std::uint16_t mode = 0;
  std::uint8_t modeSetting = 0;
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

class KeyDecoder {
 public:
  // How long a lone ESC waits for a following byte before it counts as the ESC key.
  static constexpr std::chrono::milliseconds kEscapeTimeout{40};
  // How long a sequence already under way (ESC [ ...) may wait for its end.
  static constexpr std::chrono::milliseconds kSequenceTimeout{200};
  // The most bytes ever held back; a sequence that runs on longer is dropped up to its end.
  static constexpr std::size_t kMaxHeld = KeyParser::kMaxHeld;

  // Decodes `bytes`, which may end in the middle of a sequence or a UTF-8 character; appends the
  // keys completed so far to `out`. How the bytes are split between calls never matters.
  void feed(std::span<const std::uint8_t> bytes, std::vector<DecodedKey>& out);
  // No byte came within wait(): a lone ESC becomes the ESC key (ESC O becomes Alt+O), any other
  // partial sequence or character is dropped. Afterwards nothing is pending.
  void timeout(std::vector<DecodedKey>& out);
  // Whether bytes are held back waiting for more, and how long the reader should wait for them:
  // kEscapeTimeout after a lone ESC, kSequenceTimeout in a sequence, zero when nothing is pending.
  bool pending() const { return parser_.pending(); }
  std::chrono::milliseconds wait() const;
  // The number of bytes held back, at most kMaxHeld.
  std::size_t heldBytes() const { return parser_.heldBytes(); }

 private:
  KeyParser parser_;  // frames the bytes; the decoder gives each piece its meaning
};

}  // namespace terminal
