// Which of the standard streams are terminals, looked at once at the start.
#pragma once

namespace platform {

struct TerminalStreams {
  bool inputIsTerminal;
  bool outputIsTerminal;
};

// isatty(0) and isatty(1).
TerminalStreams probeTerminalStreams();

}  // namespace platform
