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
        suspended = true;
        kill(getpid(), SIGSTOP);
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
