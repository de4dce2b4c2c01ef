// The terminal that the process has: the one to draw on and the one keys come from, its terminfo
// name, and how it is to show colours and characters. Found here; opened and used by Terminal.
#pragma once

#include <string>

namespace platform {

// Where a terminal comes from and how it is to be shown.
struct TerminalSetup {
  int displayFd = -1;          // the terminal to draw on, -1 for none
  bool ownsDisplayFd = false;  // close displayFd when done (the /dev/tty that was opened)
  int inputFd = -1;            // the terminal keys come from, -1 for none
  bool ownsInputFd = false;    // close inputFd when done (the /dev/tty that was opened)
  std::string term;            // the terminfo name (TERM); empty when unset
  bool noColour = false;       // NO_COLOR is set and not empty
  bool utf8 = true;            // the locale's codeset is UTF-8
};

// The display is standard output if it is a terminal, else /dev/tty if it can be opened. The
// keys come from standard input if it is a terminal, else from the display's terminal when it
// is the controlling terminal of the process's session. The rest comes from the environment.
TerminalSetup findTerminalSetup();

// Whether two descriptors lead to the same terminal device.
bool sameTerminal(int a, int b);

}  // namespace platform
