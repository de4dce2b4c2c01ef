// The program's signals. Termination, stop, continue, window-size and interrupt signals are taken
// by a thread of their own (blocked everywhere else), so what they ask for runs as ordinary code;
// every other signal that would end the process gets a handler that gives the terminal back with
// async-signal-safe calls and dies by it. SIGKILL and SIGSTOP alone cannot be caught.
#pragma once

#include <signal.h>

#include <vector>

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
// that they inherit the mask) and gives each of fatalSignals() a handler that runs `restore`
// (async-signal-safe) and dies by the signal; SIGPIPE too, except when it comes from the
// program's own write to a closed pipe, which is not noticed. Handled signals that come from now
// on wait.
void holdSignals(void (*restore)());
// The signals whose default action ends the process, other than the handled ones, SIGPIPE and
// the two that cannot be caught: the crashes, the alarms and limits, the user and real-time
// signals.
std::vector<int> fatalSignals();
// The fatal signals that come from outside a thread rather than from one of its instructions:
// fatalSignals() less SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV and SIGSYS. Every thread that
// startThread starts keeps them blocked, so that the program's own thread takes them.
const sigset_t& asynchronousFatalSignals();

// Holds the asynchronous fatal signals on the calling thread for its lifetime: their handler
// cannot come between the steps it covers. Async-signal-safe.
class AsynchronousFatalSignalsHeld {
 public:
  AsynchronousFatalSignalsHeld() { pthread_sigmask(SIG_BLOCK, &asynchronousFatalSignals(), &saved_); }
  ~AsynchronousFatalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AsynchronousFatalSignalsHeld(const AsynchronousFatalSignalsHeld&) = delete;
  AsynchronousFatalSignalsHeld& operator=(const AsynchronousFatalSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Starts the signal thread, which takes the held signals (first those that came while they were
// held) and runs `actions` for them. Call it once everything the actions touch exists: the thread
// starts after that, so it sees it all.
void startSignalHandling(const SignalActions& actions);
// Dies by `signal` with its default action (after the close-down has restored everything).
[[noreturn]] void dieBySignal(int signal);

}  // namespace platform
