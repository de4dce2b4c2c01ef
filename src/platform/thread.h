// The program's own threads (render, keys, signals): each named for ps -L, top -H and gdb, and
// each starting on the processor's default floating-point environment. The main thread runs
// with the x87's invalid, divide-by-zero and overflow traps enabled; a helper thread that
// inherited them would die of SIGFPE at its first NaN compare where the x87 does the doubles.
#pragma once

#include <pthread.h>

#include <cfenv>
#include <functional>
#include <thread>
#include <utility>

namespace platform {

// Starts `f(args...)` on a new thread called `name` (at most 15 characters).
template <class F, class... Args>
std::thread startThread(const char* name, F&& f, Args&&... args) {
  std::thread thread(
      [](auto function, auto... arguments) {
        std::fesetenv(FE_DFL_ENV);
        std::invoke(std::move(function), std::move(arguments)...);
      },
      std::forward<F>(f), std::forward<Args>(args)...);
  pthread_setname_np(thread.native_handle(), name);
  return thread;
}

}  // namespace platform
