/*
 * Tests standard input and output with isatty; a failed check means false.
 */
#include "platform/terminal_streams.h"

#include <unistd.h>

namespace platform {

TerminalStreams probeTerminalStreams() {
  return TerminalStreams{isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
}

}  // namespace platform
