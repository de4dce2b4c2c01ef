// The terminal's escape sequences, read from its terminfo entry. The only user of terminfo.
#pragma once

#include <optional>

#include "platform/terminal_setup.h"
#include "terminal/renderer.h"

namespace platform {

// The codes of setup.term for the terminal setup.displayFd, or none for a terminal that is
// unnamed, "dumb", unknown to terminfo or cannot place the cursor. Gives terminfo's lines and
// cols in `fallbackSize` where it has them.
std::optional<terminal::TerminalCodes> loadTerminalCodes(const TerminalSetup& setup,
                                                         terminal::TerminalSize& fallbackSize);

}  // namespace platform
