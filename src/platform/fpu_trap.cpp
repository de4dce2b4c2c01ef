#include "platform/fpu_trap.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

// The x87 exception flags and masks (status and control word bits 0-5).
constexpr std::uint8_t kInvalid = 0x01;
constexpr std::uint8_t kZeroDivide = 0x04;
constexpr std::uint8_t kOverflow = 0x08;
// The exception flags, stack fault, error summary and busy bits of the status word.
constexpr unsigned kPendingBits = 0x80FF;

// What a signal handler can reach: the reporter, its context, the thread whose arithmetic it
// watches and the action the handler replaced.
std::atomic<void (*)(void*, std::uint8_t, std::uintptr_t)> reporter{nullptr};
std::atomic<void*> reporterContext{nullptr};
std::atomic<pid_t> watchedThread{0};
struct sigaction previous {};
bool installed = false;

// The exception that a fault which did not come from the x87 stands for.
std::uint8_t exceptionOfCode(int code) {
  if (code == FPE_FLTDIV || code == FPE_INTDIV) return kZeroDivide;
  return code == FPE_FLTOVF ? kOverflow : kInvalid;
}

// The x87's unmasked exceptions from the saved state, its pending exceptions cleared; 0 where
// there are none.
std::uint8_t takeX87Exceptions([[maybe_unused]] void* context) {
#if defined(__x86_64__)
  auto* fpu = static_cast<ucontext_t*>(context)->uc_mcontext.fpregs;
  if (fpu == nullptr) return 0;
  const auto raised =
      static_cast<std::uint8_t>(fpu->swd & ~fpu->cwd & (kInvalid | kZeroDivide | kOverflow));
  if (raised != 0) fpu->swd = static_cast<unsigned short>(fpu->swd & ~kPendingBits);
  return raised;
#elif defined(__i386__)
  auto* fpu = static_cast<ucontext_t*>(context)->uc_mcontext.fpregs;
  if (fpu == nullptr) return 0;
  const auto raised =
      static_cast<std::uint8_t>(fpu->sw & ~fpu->cw & (kInvalid | kZeroDivide | kOverflow));
  if (raised != 0) fpu->sw &= ~static_cast<unsigned long>(kPendingBits);
  return raised;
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
  std::uint8_t raised = takeX87Exceptions(context);
  if (raised == 0) raised = exceptionOfCode(info->si_code);
  const auto report = reporter.load();
  if (report != nullptr)
    report(reporterContext.load(), raised, reinterpret_cast<std::uintptr_t>(info->si_addr));
}

}  // namespace

void installArithmeticTrap(void (*onError)(void* context, std::uint8_t exceptions,
                                           std::uintptr_t faultAddress),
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
