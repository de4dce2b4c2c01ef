#include "platform/deadline.h"

#include "platform/thread.h"

namespace platform {

Deadline::Deadline(std::chrono::nanoseconds after, void (*reached)(void* context), void* context)
    : reached_(reached), context_(context) {
  const auto at = std::chrono::steady_clock::now() + after;
  thread_ = startThread("deadline", &Deadline::wait, this, at);
}

Deadline::~Deadline() {
  {
    const std::lock_guard lock(mutex_);
    cancel_ = true;
  }
  cancelled_.notify_all();
  thread_.join();
}

void Deadline::wait(std::chrono::steady_clock::time_point at) {
  std::unique_lock lock(mutex_);
  if (cancelled_.wait_until(lock, at, [this] { return cancel_; })) return;
  lock.unlock();
  reached_(context_);
}

}  // namespace platform
