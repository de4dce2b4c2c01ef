#include "console/keyboard.h"

#include <array>

#include "console/program_stop.h"

namespace console {
namespace {

// The scan codes of the extended keys that the poll reports.
constexpr std::array<bool, 256> reportedExtendedKeys() {
  std::array<bool, 256> t{};
  auto range = [&t](int first, int last) {
    for (int s = first; s <= last; ++s) t[s] = true;
  };
  range(3, 3);      // Ctrl+2
  range(15, 25);    // Shift+Tab, Alt+Q..P
  range(30, 38);    // Alt+A..L
  range(44, 50);    // Alt+Z..M
  range(59, 68);    // F1..F10
  range(71, 73);    // Home, Up, PgUp
  range(75, 75);    // Left
  range(77, 77);    // Right
  range(79, 83);    // End, Down, PgDn, Ins, Del
  range(84, 113);   // Shift, Ctrl and Alt with F1..F10
  range(114, 119);  // Ctrl+PrtSc, Ctrl+Left, Ctrl+Right, Ctrl+End, Ctrl+PgDn, Ctrl+Home
  range(120, 140);  // Alt+1..0, Alt+minus, Alt+equals, Ctrl+PgUp, F11, F12 and their shifts
  return t;
}
constexpr std::array<bool, 256> kReported = reportedExtendedKeys();

}  // namespace

Keyboard::Keyboard(ConsoleControl& control, terminal::KeyboardBuffer& buffer, bool inputIsTerminal,
                   int inputFd, BreakCheck* breaks)
    : buffer_(buffer), inputIsTerminal_(inputIsTerminal), breaks_(breaks), control_(control) {
  if (inputIsTerminal_) return;
  input_ = std::make_unique<platform::InputFile>(inputFd);
  chunk_ = std::make_unique_for_overwrite<std::uint8_t[]>(kInputChunk);  // read() fills it
}

Keyboard::~Keyboard() = default;

KeyText Keyboard::textOf(terminal::KeyWord word) {
  const std::uint8_t c = word.character;
  if (c == 0 || c == 224 || c == 240)
    return kReported[word.scan] && word.scan != 0 ? KeyText::extended(word.scan) : KeyText{};
  if (c == 253) return KeyText{};
  return KeyText::of(c);
}

KeyText Keyboard::takeKey() {
  while (auto word = buffer_.pop()) {
    const KeyText text = textOf(*word);
    if (!text.empty()) return text;
  }
  return KeyText{};
}

KeyText Keyboard::readInput() {
  for (;;) {
    const platform::InputFile::Got got = input_->read(std::span(chunk_.get(), kInputChunk));
    switch (got.kind) {
      case platform::InputFile::Got::Bytes:
        next_ = chunk_.get();
        end_ = next_ + got.count;
        return KeyText::of(*next_++);
      case platform::InputFile::Got::Woken:
        if (breaks_) breaks_->checkBreak();
        continue;
      case platform::InputFile::Got::End:
        control_.endProgram(kExitNormal);  // the end of the input is the program's normal end
      case platform::InputFile::Got::Failed:
        control_.runTimeError(stop::kDeviceIoError, __builtin_return_address(0));
    }
  }
}

}  // namespace console
