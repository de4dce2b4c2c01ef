#include "platform/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "platform/handler_once.h"

namespace platform {
namespace {

// What the fatal signals' handler runs; a handler has no other way to reach it.
void (*restoreOnFatal)() = nullptr;
// The first fatal signal's handler gives back and dies; a later one leaves the death to it.
HandlerOnce fatalOnce;

constexpr int kHandled[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
sigset_t handled;         // kHandled less those ignored at start
sigset_t ignoredHandled;  // those of kHandled ignored at start, and SIGPIPE if it was

bool isIgnored(int signal) {
  struct sigaction now {};
  return sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
         now.sa_handler == SIG_IGN;
}

bool isFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGTRAP || signal == SIGSYS;
}

// Gives the terminal back and dies by `signal` before this handler returns: the signal is
// raised and unblocked here rather than left to the mask that comes back on return, which a
// run-time that calls handlers itself (the thread sanitizer's, for one) may leave blocking
// everything, the program then running on with the terminal given back. A later fatal signal,
// on another thread, waits until the first has given everything back and then returns, leaving
// the process to die by the first.
void onFatal(int signal) {
  if (!fatalOnce.claim()) return;
  if (restoreOnFatal) restoreOnFatal();
  fatalOnce.done();
  dieBySignal(signal);
}

// SIGPIPE: a write of the program's own to a pipe nobody reads fails with EPIPE and is not
// noticed; the signal sent by another process is fatal like any other.
void onPipe(int signal, siginfo_t* info, void*) {
  if (info->si_code == SI_USER && info->si_pid == getpid()) return;
  onFatal(signal);
}

}  // namespace

void holdSignals(void (*restore)()) {
  restoreOnFatal = restore;
  sigemptyset(&handled);
  sigemptyset(&ignoredHandled);
  for (int s : kHandled) sigaddset(isIgnored(s) ? &ignoredHandled : &handled, s);
  if (isIgnored(SIGPIPE)) sigaddset(&ignoredHandled, SIGPIPE);

  // While one fatal handler runs, every other fatal signal waits on its thread. The handler
  // stays in place until it has begun (no SA_RESETHAND): a second signal that came between the
  // kernel's reset and the handler's mask would find the default action and end the process at
  // once, the terminal not given back.
  struct sigaction fatal {};
  fatal.sa_handler = onFatal;
  sigemptyset(&fatal.sa_mask);
  for (int s : fatalSignals()) sigaddset(&fatal.sa_mask, s);
  sigaddset(&fatal.sa_mask, SIGPIPE);
  fatal.sa_flags = 0;
  for (int s : fatalSignals()) {
    if (isFault(s) || !isIgnored(s)) sigaction(s, &fatal, nullptr);
  }
  if (!isIgnored(SIGPIPE)) {
    struct sigaction pipe {};
    pipe.sa_sigaction = onPipe;
    pipe.sa_mask = fatal.sa_mask;
    pipe.sa_flags = SA_SIGINFO;
    sigaction(SIGPIPE, &pipe, nullptr);
  }
  sigset_t blocked = handled;
  sigaddset(&blocked, SIGTTOU);
  sigaddset(&blocked, SIGTTIN);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

sigset_t handledSignals() { return handled; }

bool ignoredAtStart(int signal) { return sigismember(&ignoredHandled, signal) == 1; }

std::vector<int> fatalSignals() {
  std::vector<int> signals = {SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGSEGV,
                              SIGUSR1,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

namespace {
sigset_t makeAsynchronousFatalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : fatalSignals()) {
    if (!isFault(s)) sigaddset(&set, s);
  }
  sigaddset(&set, SIGPIPE);  // fatal when another process sends it
  return set;
}
const sigset_t asynchronousFatal = makeAsynchronousFatalSignals();
}  // namespace

const sigset_t& asynchronousFatalSignals() { return asynchronousFatal; }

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

bool pendingAny(const sigset_t& set) {
  sigset_t pending, both;
  sigemptyset(&pending);
  sigpending(&pending);
  sigandset(&both, &pending, &set);
  return sigisemptyset(&both) == 0;
}

bool takePendingStop(int signal) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  // Taken as soon as it is unblocked: the process stops here, and goes on after a SIGCONT.
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  pthread_sigmask(SIG_BLOCK, &one, nullptr);
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  return pendingAny(cont);
}

void raisePending(int signal) { kill(getpid(), signal); }

bool dropPending(int signal) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  const timespec now{0, 0};
  while (sigtimedwait(&one, nullptr, &now) == signal) {
  }
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  return pendingAny(cont);
}

}  // namespace platform
