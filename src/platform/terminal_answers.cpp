// The start's questions to the terminal and what its answers change: the kitty keyboard
// protocol's disambiguation pushed where it is spoken, and the line wrapping and cursor modes
// given back as the terminal said it had them.
#include "platform/terminal.h"

#include <string_view>

#include "platform/terminal_setup.h"

namespace platform {
namespace {

// The keyboard flags, the modes of line wrapping (7) and of the cursor (25), then the device
// attributes, which every terminal answers, last.
constexpr std::string_view kStartQuery = "\x1b[?u\x1b[?7$p\x1b[?25$p\x1b[c";

}  // namespace

// Not where the display is the terminal opened by its name (standard output goes elsewhere):
// a pipeline's other programs may read the terminal then (quotrun | less), and an answer that
// one of them read would be a command typed to it.
bool Terminal::answersQuestions() const {
  return renderer_ && !lost_ && foundModes_ && !ownsDisplayFd_ &&
         sameTerminal(inputFd_, displayFd_);
}

void Terminal::ask() { append(kStartQuery); }

void Terminal::askStatus() { append("\x1b[5n"); }

void Terminal::kittyFound() {
  if (kittySpoken_) return;
  kittySpoken_ = true;
  if (givenBack_) return;  // pushed when the terminal is taken again
  kittyPushed_ = true;
  recordGiveBack();
  append(kKittyPush);
}

void Terminal::modeFound(int mode, int setting) {
  if (!renderer_ || (mode != 7 && mode != 25)) return;
  const bool off = setting == 2 || setting == 4;
  (mode == 7 ? foundScreenModes_.autoWrap : foundScreenModes_.cursorVisible) = !off;
  recordGiveBack();
}

}  // namespace platform
