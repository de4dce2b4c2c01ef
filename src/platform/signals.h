// The program's signals. The handled ones (termination, stop, continue, window size, interrupt)
// are blocked in every thread and read by the I/O thread from a signalfd, so what they ask for
// runs as ordinary code. SIGTTOU and SIGTTIN are blocked too, so that giving the terminal back
// can never be stopped half way. Every other signal that would end the process gets a handler
// that gives the terminal back with async-signal-safe calls and dies by it. SIGKILL and SIGSTOP
// alone cannot be caught. A handled signal that was ignored when the program started (SIGHUP
// under nohup, SIGINT and SIGQUIT in a background job of a script) stays ignored.
#pragma once

#include <signal.h>

#include <concepts>
#include <vector>

namespace platform {

// Blocks the handled signals and the two terminal stops in the calling thread. Call it before
// any other thread starts, so that all inherit the mask. Gives each of fatalSignals() a handler
// that runs `restore` (async-signal-safe) and dies by the signal. SIGPIPE gets it too, except
// when it comes from the program's own write to a closed pipe, which is not noticed. While one
// handler runs, the other fatal signals wait, so the first one decides. Handled signals that
// come from now on wait for the I/O thread.
void holdSignals(void (*restore)());
// The handled signals that were not ignored at start, as holdSignals found them.
sigset_t handledSignals();
// Whether `signal`, a handled one or SIGPIPE, was ignored when the program started (so it is not
// handled).
bool ignoredAtStart(int signal);
// The signals whose default action ends the process, other than the handled ones, SIGPIPE and
// the two that cannot be caught: the crashes, the alarms and limits, the user and real-time
// signals.
std::vector<int> fatalSignals();
// The fatal signals that come from outside a thread rather than from one of its instructions:
// fatalSignals() less SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV and SIGSYS, and SIGPIPE. Every
// thread that startThread starts keeps them blocked, so that the program's own thread takes them.
const sigset_t& asynchronousFatalSignals();

// Holds the asynchronous fatal signals on the calling thread for its lifetime: their handler
// cannot come between the steps it covers. Async-signal-safe.
class AsynchronousFatalSignalsHeld {
 public:
  AsynchronousFatalSignalsHeld() {
    pthread_sigmask(SIG_BLOCK, &asynchronousFatalSignals(), &saved_);
  }
  ~AsynchronousFatalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AsynchronousFatalSignalsHeld(const AsynchronousFatalSignalsHeld&) = delete;
  AsynchronousFatalSignalsHeld& operator=(const AsynchronousFatalSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Dies by `signal` with its default action (after the close-down has restored everything).
[[noreturn]] void dieBySignal(int signal);

// Lets `signal` (SIGTSTP or SIGTTOU), pending for the process, take its default action. The
// process stops until a SIGCONT. It goes on at once where the kernel does not stop it (an
// orphaned process group) or where a SIGCONT came first and cancelled it. True when a SIGCONT
// is pending afterwards, which the caller's signalfd then gives; false when nothing stopped it.
bool takePendingStop(int signal);
// Sends `signal` to the process itself, so that it is pending.
void raisePending(int signal);
// Takes the pending `signal` back, unacted on. True when a SIGCONT is pending afterwards.
bool dropPending(int signal);
// Sends `signal` to the process itself and lets it stop the process as takePendingStop does.
// Once the signal is pending, `cancelled()` may say that it need not wait any more: the signal
// is then taken back and dropped. True when a SIGCONT is pending afterwards.
template <std::predicate Cancelled>
bool stopBy(int signal, Cancelled cancelled) {
  raisePending(signal);
  return cancelled() ? dropPending(signal) : takePendingStop(signal);
}
// Whether a signal of `set` is pending for the process or the calling thread.
bool pendingAny(const sigset_t& set);

}  // namespace platform
