// A wake-up that one thread sends and another sees in its poll(): an eventfd, readable from the
// first wake() until take().
#pragma once

#include "terminal/waker.h"

namespace platform {

class Wakeup final : public terminal::Waker {
 public:
  Wakeup();  // throws std::system_error when no eventfd can be made
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Any thread, and a signal handler too.
  void wake() noexcept override;
  // Clears the wake-ups sent so far.
  void take() noexcept;
  // The descriptor to poll for POLLIN.
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace platform
