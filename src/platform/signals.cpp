#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace platform {
namespace {

SignalActions actions;
void (*restoreOnCrash)() = nullptr;

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, s);
  return set;
}

void onCrash(int signal) {
  if (restoreOnCrash) restoreOnCrash();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  raise(signal);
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

void signalThread(sigset_t set) {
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

void holdSignals(void (*crashRestore)()) {
  restoreOnCrash = crashRestore;
  signal(SIGPIPE, SIG_IGN);
  struct sigaction crash {};
  crash.sa_handler = onCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGABRT}) sigaction(s, &crash, nullptr);
  const sigset_t set = handledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void startSignalHandling(const SignalActions& a) {
  actions = a;
  std::thread(signalThread, handledSignals()).detach();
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
