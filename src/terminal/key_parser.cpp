#include "terminal/key_parser.h"

#include <algorithm>

namespace terminal {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// The byte classes of ECMA-48 control sequences.
bool isParameterByte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediateByte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool isFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void KeyParser::push(std::uint8_t byte, Sink sink, void* context) {
  if (step(byte, sink, context)) return;
  reset();
  step(byte, sink, context);  // between pieces every byte is taken
}

void KeyParser::timeout(Sink sink, void* context) {
  if (state_ == State::Escape) emitByte(kEsc, false, sink, context);
  if (state_ == State::Ss3 && parameterBytes_ == 0) emitByte('O', true, sink, context);
  reset();
}

bool KeyParser::step(std::uint8_t b, Sink sink, void* context) {
  switch (state_) {
    case State::Ground:
      held_ = 1;
      if (b == kEsc) {
        state_ = State::Escape;
      } else if (b < 0x80) {
        emitByte(b, false, sink, context);
        reset();
      } else {
        startUtf8(b, false);
      }
      return true;

    case State::Escape:
      if (b == kEsc) {  // the first ESC was the key; the second may start a sequence
        emitByte(kEsc, false, sink, context);
        return false;
      }
      ++held_;
      if (b == '[') {
        state_ = State::CsiEntry;
      } else if (b == 'O') {
        startParameters();
        state_ = State::Ss3;
      } else if (b < 0x80) {
        emitByte(b, true, sink, context);
        reset();
      } else {
        startUtf8(b, true);
      }
      return true;

    case State::Utf8: {
      const std::size_t index = held_ - (escaped_ ? 1 : 0);  // of this byte in the character
      if (b < (index == 1 ? utf8Low_ : 0x80) || b > (index == 1 ? utf8High_ : 0xBF)) return false;
      character_ = (character_ << 6) | (b & 0x3Fu);
      ++held_;
      if (index + 1 == utf8Length_) {
        sink({KeyToken::Kind::Character, escaped_, 0, character_, nullptr}, context);
        reset();
      }
      return true;
    }

    case State::CsiEntry:
      if (b == '[') {
        ++held_;
        state_ = State::LinuxCsi;
        return true;
      }
      startParameters();
      state_ = State::CsiParameters;
      [[fallthrough]];
    case State::CsiParameters:
      if (b == '$' && parameterBytes_ > 0 && onlyDigits_) {  // rxvt's CSI number $
        emitSequence(KeyToken::Kind::Csi, b, sink, context);
        return true;
      }
      if (isParameterByte(b) || isIntermediateByte(b)) {
        addParameterByte(b);
        return true;
      }
      if (!isFinalByte(b)) return false;
      emitSequence(KeyToken::Kind::Csi, b, sink, context);
      return true;

    case State::LinuxCsi:
      if (!isFinalByte(b)) return false;
      emitSequence(KeyToken::Kind::LinuxCsi, b, sink, context);
      return true;

    case State::Ss3:
      if (isParameterByte(b)) {
        addParameterByte(b);
        return true;
      }
      if (isFinalByte(b)) {
        emitSequence(KeyToken::Kind::Ss3, b, sink, context);
        return true;
      }
      // ESC O and a byte that cannot continue it: an escaped O, then that byte afresh.
      if (parameterBytes_ == 0) emitByte('O', true, sink, context);
      return false;

    case State::Discarding:
      if (isParameterByte(b) || isIntermediateByte(b)) return true;
      reset();
      return isFinalByte(b);
  }
  return true;
}

void KeyParser::startUtf8(std::uint8_t lead, bool escaped) {
  escaped_ = escaped;
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8Length_ = 2;
    character_ = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Length_ = 3;
    character_ = lead & 0x0Fu;
    if (lead == 0xE0) utf8Low_ = 0xA0;
    if (lead == 0xED) utf8High_ = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8Length_ = 4;
    character_ = lead & 0x07u;
    if (lead == 0xF0) utf8Low_ = 0x90;
    if (lead == 0xF4) utf8High_ = 0x8F;
  } else {
    reset();  // no character starts with it: dropped, with the ESC before it
    return;
  }
  state_ = State::Utf8;
}

void KeyParser::startParameters() {
  parameters_ = KeyParameters{};
  parameterBytes_ = 0;
  parameterIndex_ = 0;
  parameterPart_ = 0;
  onlyDigits_ = true;
}

void KeyParser::addParameterByte(std::uint8_t b) {
  const bool first = parameterBytes_ == 0;
  ++parameterBytes_;
  if (++held_ >= kMaxHeld) {  // over-long: the rest of it is skipped
    state_ = State::Discarding;
    held_ = 0;
    return;
  }
  if (b < '0' || b > '9') onlyDigits_ = false;
  if (first && b >= '<' && b <= '?') {
    parameters_.marker = static_cast<char>(b);
    return;
  }
  if (parameters_.malformed) return;
  if (b >= '0' && b <= '9') {
    std::uint32_t& v = parameters_.values[parameterIndex_][parameterPart_];
    v = std::min<std::uint32_t>(v * 10 + (b - '0'), KeyParameters::kSaturated);
  } else if (b == ';' && parameterIndex_ + 1 < KeyParameters::kMaxParameters) {
    ++parameterIndex_;
    parameterPart_ = 0;
  } else if (b == ':' && parameterPart_ + 1 < KeyParameters::kMaxParts) {
    ++parameterPart_;
  } else {
    parameters_.malformed = true;
  }
  parameters_.count = parameterIndex_ + 1;
}

void KeyParser::emitByte(std::uint8_t b, bool escaped, Sink sink, void* context) {
  sink({KeyToken::Kind::Byte, escaped, b, 0, nullptr}, context);
}

void KeyParser::emitSequence(KeyToken::Kind kind, std::uint8_t final, Sink sink, void* context) {
  sink({kind, false, final, 0, &parameters_}, context);
  reset();
}

}  // namespace terminal
