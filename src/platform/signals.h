// The program's signals. Termination, stop, continue, window-size and interrupt signals are taken
// by a thread of their own (blocked everywhere else), so what they ask for runs as ordinary code;
// crash signals get handlers that restore the terminal with async-signal-safe calls and die.
#pragma once

namespace platform {

struct SignalActions {
  void (*breakRequest)(void* context) = nullptr;                 // SIGINT, SIGQUIT
  void (*terminationRequest)(void* context, int signal) = nullptr;  // SIGTERM, SIGHUP
  void (*suspend)(void* context) = nullptr;                       // SIGTSTP, before the stop
  void (*resume)(void* context) = nullptr;                        // SIGCONT after a stop
  void (*repaint)(void* context) = nullptr;                       // SIGWINCH, SIGCONT
  void* context = nullptr;
};

// Blocks the handled signals in the calling thread (call it before any other thread starts, so
// that they inherit the mask), ignores SIGPIPE and gives the crash signals a handler that runs
// `crashRestore` (async-signal-safe) and dies. Handled signals that come from now on wait.
void holdSignals(void (*crashRestore)());
// Starts the signal thread, which takes the held signals (first those that came while they were
// held) and runs `actions` for them. Call it once everything the actions touch exists: the thread
// starts after that, so it sees it all.
void startSignalHandling(const SignalActions& actions);
// Dies by `signal` with its default action (after the close-down has restored everything).
[[noreturn]] void dieBySignal(int signal);

}  // namespace platform
