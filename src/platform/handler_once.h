// A thing that only one signal handler of several does, once: the first to claim it does it, and
// a later one, on any thread, waits until it is done (at most 200 ms) and then leaves it be.
// Async-signal-safe: an atomic word and nanosleep.
#pragma once

#include <atomic>
#include <ctime>

namespace platform {

class HandlerOnce {
 public:
  // Ready to be claimed again.
  void arm() noexcept { state_.store(kArmed); }

  // Whether nobody has claimed it yet, or closed it.
  bool armed() const noexcept { return state_.load() == kArmed; }

  // True for the one caller that now does the thing; false for any other, once the thing is done
  // or the wait's bound has passed.
  bool claim() noexcept {
    int armed = kArmed;
    if (state_.compare_exchange_strong(armed, kRunning)) return true;
    const timespec ms{0, 1000000};
    for (int waited = 0; waited < 200 && state_.load() == kRunning; ++waited)
      nanosleep(&ms, nullptr);
    return false;
  }

  // The claimed thing is done.
  void done() noexcept { state_.store(kDone); }

  // Nobody is to do it any more, unless someone already does.
  void close() noexcept {
    int armed = kArmed;
    state_.compare_exchange_strong(armed, kDone);
  }

 private:
  enum : int { kArmed = 0, kRunning = 1, kDone = 2 };
  std::atomic<int> state_{kArmed};
};

}  // namespace platform
