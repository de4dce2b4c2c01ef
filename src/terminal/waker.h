// The sending side of a wake-up, for the model's writers to wake a reader that waits.
#pragma once

namespace terminal {

// What wakes a thread that waits for a change (the I/O thread's wake-up, which its poll sees).
class Waker {
 public:
  // Any thread, and a signal handler too.
  virtual void wake() noexcept = 0;

 protected:
  ~Waker() = default;
};

}  // namespace terminal
