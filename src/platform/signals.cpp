#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/thread.h"

namespace platform {
namespace {

// What the fatal signals' handler runs; a handler has no other way to reach it.
void (*restoreOnFatal)() = nullptr;

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, s);
  return set;
}

// Gives the terminal back and dies by `signal`: its default action comes once this handler
// returns (a fault comes again at once, the raised signal when it is unblocked).
void onFatal(int signal) {
  if (restoreOnFatal) restoreOnFatal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  raise(signal);
}

// SIGPIPE: a write of the program's own to a pipe nobody reads fails with EPIPE and is not
// noticed; the signal sent by another process is fatal like any other.
void onPipe(int signal, siginfo_t* info, void*) {
  if (info->si_code == SI_USER && info->si_pid == getpid()) return;
  onFatal(signal);
}

// Stops the process by SIGTSTP's own default action, so that the shell sees a job stopped by
// it; true once a SIGCONT has let it go on. A process group that no shell watches any more is
// not stopped by it (false then).
bool stopByTerminalStop() {
  struct sigaction dfl {}, previous {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &previous);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, SIGTSTP);
  kill(getpid(), SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);  // taken here: the process stops
  pthread_sigmask(SIG_BLOCK, &one, nullptr);
  sigaction(SIGTSTP, &previous, nullptr);
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGCONT) == 1;
}

void signalThread(sigset_t set, SignalActions actions) {
  bool suspended = false;
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    switch (signal) {
      case SIGINT:
      case SIGQUIT:
        actions.breakRequest(actions.context);
        break;
      case SIGTERM:
      case SIGHUP:
        actions.terminationRequest(actions.context, signal);
        break;
      case SIGTSTP:
        actions.suspend(actions.context);
        suspended = stopByTerminalStop();
        if (!suspended) actions.resume(actions.context);
        break;
      case SIGCONT:
        if (suspended) {
          suspended = false;
          actions.resume(actions.context);
        } else {
          actions.repaint(actions.context);
        }
        break;
      case SIGWINCH:
        actions.repaint(actions.context);
        break;
      default:
        break;
    }
  }
}

}  // namespace

void holdSignals(void (*restore)()) {
  restoreOnFatal = restore;
  struct sigaction fatal {};
  fatal.sa_handler = onFatal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESETHAND;
  for (int s : fatalSignals()) sigaction(s, &fatal, nullptr);
  struct sigaction pipe {};
  pipe.sa_sigaction = onPipe;
  sigemptyset(&pipe.sa_mask);
  pipe.sa_flags = SA_SIGINFO;
  sigaction(SIGPIPE, &pipe, nullptr);
  const sigset_t set = handledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::vector<int> fatalSignals() {
  std::vector<int> signals = {SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGSEGV, SIGUSR1,
                              SIGUSR2,   SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                              SIGIO,     SIGPWR,  SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

namespace {
sigset_t makeAsynchronousFatalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : fatalSignals()) {
    if (s != SIGILL && s != SIGTRAP && s != SIGBUS && s != SIGFPE && s != SIGSEGV && s != SIGSYS)
      sigaddset(&set, s);
  }
  return set;
}
const sigset_t asynchronousFatal = makeAsynchronousFatalSignals();
}  // namespace

const sigset_t& asynchronousFatalSignals() { return asynchronousFatal; }

void startSignalHandling(const SignalActions& actions) {
  startThread("signals", signalThread, handledSignals(), actions).detach();
}

void dieBySignal(int signal) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + signal);
}

}  // namespace platform
