// The terminal given back by a fatal signal's handler. The I/O thread keeps a record of what to
// give back, complete before each change that makes it needed; a crash at any instant finds a
// whole one and acts on it with async-signal-safe calls only. After a crash has given the
// terminal back, nothing more is written to it.
#pragma once

#include <termios.h>

#include <string_view>

namespace platform {

// A terminal was just taken: nothing to give back yet, and no crash has given it back.
void armCrashGiveBack();

// From now on a crash sets `modes` on `inputFd` (none when -1 or `modes` is null) and puts
// `inputFlags` back on it (-1 leaves them), writes `bytes` (at most 160) to `displayFd` (none
// when -1) and puts `displayFlags` back on it (-1 leaves them). Nothing changes once a crash has
// given the terminal back or the program has finished.
void recordCrashGiveBack(int inputFd, const termios* modes, int displayFd, int displayFlags,
                         int inputFlags, std::string_view bytes);

// Marks a write to the terminal or a change of its modes, during which a crash waits. False
// (and nothing marked) when a crash has given the terminal back.
bool beginTerminalChange();
void endTerminalChange();

// Runs `change` (a write to the terminal or a change of its modes) unless a crash has given the
// terminal back; a crash that comes meanwhile waits for it to end. False when it did not run.
template <class F>
bool changeTerminal(F change) {
  if (!beginTerminalChange()) return false;
  change();
  endTerminalChange();
  return true;
}

// The fatal signal's give-back, as the latest record says, without waiting long for a terminal
// that nobody reads. The first call does it; a later or concurrent one waits until it is done.
void giveBackAfterCrash() noexcept;

// The terminal is back as found and the program is ending: a crash gives nothing back any more.
void finishCrashGiveBack();

}  // namespace platform
