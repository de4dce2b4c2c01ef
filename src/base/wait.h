// The one way a thread waits for another: on an atomic word that the other changes and
// notifies, until what it waits for holds.
#pragma once

#include <atomic>

namespace base {

// Returns once `done(value)` holds for the value of `word`; sleeps while it does not, until the
// word changes. `done` may look at other state too, so long as whoever changes that state
// changes and notifies `word` after it.
template <typename T, typename Done>
void waitUntil(const std::atomic<T>& word, Done done) {
  for (T seen = word.load(std::memory_order_acquire); !done(seen);
       seen = word.load(std::memory_order_acquire)) {
    word.wait(seen, std::memory_order_acquire);
  }
}

}  // namespace base
