#include "platform/fpu_trap.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

constexpr int kOverflow = 6;
constexpr int kDivisionByZero = 11;

// The x87 exception flags and masks (status and control word bits 0-5).
constexpr unsigned kInvalid = 0x01;
constexpr unsigned kZeroDivide = 0x04;
constexpr unsigned kOverflowFlag = 0x08;
// The exception flags, stack fault, error summary and busy bits of the status word.
constexpr unsigned kPendingBits = 0x80FF;

// What a signal handler can reach: the reporter, its context, the thread whose arithmetic it
// watches and the action the handler replaced.
std::atomic<void (*)(void*, int, std::uintptr_t)> reporter{nullptr};
std::atomic<void*> reporterContext{nullptr};
std::atomic<pid_t> watchedThread{0};
struct sigaction previous {};
bool installed = false;

// The error for the unmasked exceptions `raised` of the x87, in its priority; 0 for none.
int errorOfX87(unsigned raised) {
  if (raised & kInvalid) return kOverflow;
  if (raised & kZeroDivide) return kDivisionByZero;
  if (raised & kOverflowFlag) return kOverflow;
  return 0;
}

// The error for a fault that did not come from the x87.
int errorOfCode(int code) {
  return code == FPE_FLTDIV || code == FPE_INTDIV ? kDivisionByZero : kOverflow;
}

// The x87's error from the saved state, its pending exceptions cleared; 0 where there is none.
int takeX87Error([[maybe_unused]] void* context) {
#if defined(__x86_64__)
  auto* fpu = static_cast<ucontext_t*>(context)->uc_mcontext.fpregs;
  if (fpu == nullptr) return 0;
  const int error = errorOfX87(fpu->swd & ~fpu->cwd & 0x3F);
  if (error != 0) fpu->swd = static_cast<unsigned short>(fpu->swd & ~kPendingBits);
  return error;
#elif defined(__i386__)
  auto* fpu = static_cast<ucontext_t*>(context)->uc_mcontext.fpregs;
  if (fpu == nullptr) return 0;
  const int error = errorOfX87(static_cast<unsigned>(fpu->sw & ~fpu->cw & 0x3F));
  if (error != 0) fpu->sw &= ~static_cast<unsigned long>(kPendingBits);
  return error;
#else
  return 0;
#endif
}

void onArithmeticSignal(int, siginfo_t* info, void* context) {
  // Sent by a process (si_code 0 or below) or raised on another thread: not the watched
  // arithmetic. SIGFPE gets its earlier action back and comes again when this handler returns.
  if (info->si_code <= 0 || gettid() != watchedThread.load()) {
    sigaction(SIGFPE, &previous, nullptr);
    raise(SIGFPE);
    return;
  }
  int error = takeX87Error(context);
  if (error == 0) error = errorOfCode(info->si_code);
  const auto report = reporter.load();
  if (report != nullptr) report(reporterContext.load(), error, reinterpret_cast<std::uintptr_t>(info->si_addr));
}

}  // namespace

void installArithmeticTrap(void (*onError)(void* context, int errorCode, std::uintptr_t faultAddress),
                           void* context) {
  reporterContext.store(context);
  watchedThread.store(gettid());
  reporter.store(onError);
  struct sigaction action {};
  action.sa_sigaction = onArithmeticSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, installed ? nullptr : &previous);
  installed = true;
}

void removeArithmeticTrap() {
  if (!installed) return;
  sigaction(SIGFPE, &previous, nullptr);
  installed = false;
  reporter.store(nullptr);
}

}  // namespace platform
