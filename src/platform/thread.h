// The program's own thread beside the test's (the I/O thread). It is named for ps -L, top -H and
// gdb. It starts on the processor's default floating-point environment: the main thread runs
// with the x87's invalid, divide-by-zero and overflow traps enabled, and a helper thread that
// inherited them would die of SIGFPE at its first NaN compare where the x87 does the doubles.
// It starts with the asynchronous fatal signals blocked, so that their handler runs on the
// program's own thread, between two of its steps.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cfenv>
#include <functional>
#include <thread>
#include <utility>

#include "platform/signals.h"

namespace platform {

// Starts `f(args...)` on a new thread called `name` (at most 15 characters, and it must outlive
// the thread's start). The name is given on both sides, so that it holds once this returns and
// also for `f` from its start, whichever thread runs first.
template <class F, class... Args>
std::thread startThread(const char* name, F&& f, Args&&... args) {
  const AsynchronousFatalSignalsHeld held;  // the new thread starts with them blocked
  std::thread thread(
      [](const char* threadName, auto function, auto... arguments) {
        pthread_setname_np(pthread_self(), threadName);
        std::fesetenv(FE_DFL_ENV);
        std::invoke(std::move(function), std::move(arguments)...);
      },
      name, std::forward<F>(f), std::forward<Args>(args)...);
  pthread_setname_np(thread.native_handle(), name);
  return thread;
}

}  // namespace platform
