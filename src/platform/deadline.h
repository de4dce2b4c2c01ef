// A deadline: after a time, a call on a thread of its own, so that the test's thread learns of it
// from a flag at its next check and makes no system call to ask the time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class Deadline {
 public:
  // Calls `reached(context)` once `after` has passed on the monotonic clock (a stop of the
  // program counts as time passed), unless the Deadline is destroyed first.
  Deadline(std::chrono::nanoseconds after, void (*reached)(void* context), void* context);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  void wait(std::chrono::steady_clock::time_point at);

  void (*reached_)(void* context);
  void* context_;
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool cancel_ = false;
  std::thread thread_;
};

}  // namespace platform
