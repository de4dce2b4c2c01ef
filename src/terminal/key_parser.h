// The framing of what a terminal sends for its keys: single bytes, UTF-8 characters, and the
// CSI and SS3 sequences with their parameters, each one found as its last byte comes in. What a
// piece stands for is the key decoder's business; nothing here knows a key. A pure state
// machine: no I/O, no clock, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace terminal {

// The parameters of a CSI or SS3 sequence: numbers separated by ';', each with ':' parts.
struct KeyParameters {
  static constexpr std::size_t kMaxParameters = 4;
  static constexpr std::size_t kMaxParts = 3;
  static constexpr std::uint32_t kSaturated = 0x110000;  // larger numbers are held as this

  char marker = 0;  // the private marker '<', '=', '>' or '?' before them, or 0
  std::array<std::array<std::uint32_t, kMaxParts>, kMaxParameters> values{};  // 0: absent
  std::size_t count = 0;   // parameters given (0 for none at all)
  bool malformed = false;  // too many parts, a misplaced marker, or intermediate bytes

  std::uint32_t at(std::size_t i, std::size_t part = 0) const {
    return i < count ? values[i][part] : 0;
  }
  // Whether every parameter is a single number.
  bool plain() const {
    for (std::size_t i = 0; i < count; ++i)
      if (values[i][1] != 0 || values[i][2] != 0) return false;
    return true;
  }
};

// One framed piece of the input.
struct KeyToken {
  enum class Kind : std::uint8_t {
    Byte,       // a byte below 128, ESC itself among them: `byte`
    Character,  // a character of two to four UTF-8 bytes: `character`
    Csi,        // ESC [ parameters final: `parameters`, the final byte in `byte`
    Ss3,        // ESC O parameters final: the same
    LinuxCsi,   // ESC [ [ final, the Linux console's own form: the final byte in `byte`
  };

  Kind kind = Kind::Byte;
  bool escaped = false;  // a Byte or Character that came after an ESC (Alt, on most terminals)
  std::uint8_t byte = 0;
  char32_t character = 0;
  const KeyParameters* parameters = nullptr;  // valid only while the sink runs
};

class KeyParser {
 public:
  // The most bytes ever held in one piece; a sequence that runs on longer is dropped up to its end.
  static constexpr std::size_t kMaxHeld = 64;

  // Receives each piece as it is completed; `context` is the one given with the bytes.
  using Sink = void (*)(const KeyToken& token, void* context);

  // Takes one byte; gives `sink` the pieces it completes: none, one or two (a byte that cannot
  // continue the piece under way ends it, given or dropped, and then starts afresh).
  void push(std::uint8_t byte, Sink sink, void* context);
  // The input fell silent: a lone ESC is the byte ESC, ESC O is an escaped O, any other
  // unfinished piece is dropped. Afterwards nothing is pending.
  void timeout(Sink sink, void* context);

  // Whether a piece is unfinished (or an over-long one is being dropped).
  bool pending() const { return state_ != State::Ground; }
  // Whether the one byte held is an ESC, which may be the ESC key or the start of a sequence.
  bool loneEscape() const { return state_ == State::Escape; }
  // The bytes of the unfinished piece, at most kMaxHeld; 0 while dropping an over-long one.
  std::size_t heldBytes() const { return held_; }

 private:
  enum class State : std::uint8_t {
    Ground,         // between pieces
    Escape,         // ESC
    Utf8,           // the first bytes of a UTF-8 character, perhaps after an ESC
    CsiEntry,       // ESC [
    CsiParameters,  // ESC [ and parameter or intermediate bytes
    LinuxCsi,       // ESC [ [
    Ss3,            // ESC O and any parameter bytes
    Discarding,     // dropping the rest of an over-long sequence, up to its final byte
  };

  // Takes one byte; false when it cannot belong to the piece under way, which has then ended
  // (given to the sink or dropped), so that the byte starts afresh.
  bool step(std::uint8_t byte, Sink sink, void* context);
  void startUtf8(std::uint8_t lead, bool escaped);
  void startParameters();
  void addParameterByte(std::uint8_t byte);
  void emitByte(std::uint8_t byte, bool escaped, Sink sink, void* context);
  // Gives the sequence under way with its final byte and ends it.
  void emitSequence(KeyToken::Kind kind, std::uint8_t final, Sink sink, void* context);
  void reset() {
    state_ = State::Ground;
    held_ = 0;
  }

  State state_ = State::Ground;
  std::size_t held_ = 0;
  // The character under way.
  bool escaped_ = false;
  std::uint8_t utf8Length_ = 0;  // bytes it takes in all
  std::uint8_t utf8Low_ = 0;     // the range of its second byte, narrowed against overlong forms,
  std::uint8_t utf8High_ = 0;    // surrogates and characters beyond U+10FFFF
  char32_t character_ = 0;
  // The sequence under way.
  KeyParameters parameters_;
  std::size_t parameterBytes_ = 0;
  std::size_t parameterIndex_ = 0;
  std::size_t parameterPart_ = 0;
  bool onlyDigits_ = true;  // no byte but digits so far: rxvt's CSI number $ ends there
};

}  // namespace terminal
