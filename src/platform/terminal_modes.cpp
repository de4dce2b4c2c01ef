// The terminal's modes: raw mode on the keyboard while the program has it, the modes as found
// when it gives the terminal back, and the display's shared file flags with them.
#include "platform/terminal.h"

#include <fcntl.h>
#include <termios.h>

#include <cstring>

#include "platform/crash_give_back.h"

namespace platform {
namespace {

// Raw mode: every key arrives as its bytes, at once, and nothing is echoed.
termios rawModes(termios modes) {
  // Input: no signal on break, no CR/NL translation (Enter stays 13), no parity check and no
  // stripping of the eighth bit, no XON/XOFF flow control (Ctrl+S and Ctrl+Q are keys).
  modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON |
                                          IXOFF | PARMRK);
  // Local: no echo, no line editing, no signals from Ctrl+C, Ctrl+\ or Ctrl+Z, no Ctrl+V.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Output processing (OPOST) stays as found. A read returns as soon as one byte is there.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

bool Terminal::setRawModes() {
  if (!foundModes_) return false;
  const termios raw = rawModes(*foundModes_);
  int result = -1;
  changeTerminal([&] {
    result = tcsetattr(inputFd_, TCSANOW, &raw);
    // As the terminal holds them, to be told apart from modes that another program sets later.
    if (result == 0 && tcgetattr(inputFd_, &rawModes_) != 0) rawModes_ = raw;
  });
  raw_ = result == 0;
  return raw_;
}

bool Terminal::rawAgain() {
  if (!raw_) return false;
  bool taken = false;
  changeTerminal([&] {
    termios now{};
    if (tcgetattr(inputFd_, &now) != 0 || std::memcmp(&now, &rawModes_, sizeof now) == 0) {
      taken = true;
    } else if (tcsetattr(inputFd_, TCSANOW, &rawModes_) == 0) {
      taken = true;
      othersModes_ = now;
    }
  });
  return taken;
}

// Where another program on the terminal has set modes of its own since (a pager, another job),
// they are its to give back, and stay.
void Terminal::restoreModes() {
  if (raw_) {
    changeTerminal([&] {
      termios now{};
      if (tcgetattr(inputFd_, &now) != 0 || std::memcmp(&now, &rawModes_, sizeof now) == 0)
        tcsetattr(inputFd_, TCSANOW, othersModes_ ? &*othersModes_ : &*foundModes_);
    });
  }
  raw_ = false;
  othersModes_.reset();
  if (sharedFlags_ >= 0) changeTerminal([&] { fcntl(displayFd_, F_SETFL, sharedFlags_); });
  if (sharedInputFlags_ >= 0) changeTerminal([&] { fcntl(inputFd_, F_SETFL, sharedInputFlags_); });
}

}  // namespace platform
