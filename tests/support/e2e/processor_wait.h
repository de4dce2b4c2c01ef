// How long a program's threads, and the test's own thread that watches them, were kept waiting
// for a processor by other programs: each thread's run-queue wait (the second field of its
// /proc/.../schedstat) since the first sample. On a loaded machine a bound on how soon the
// program answers holds for the time measured less this; a program that sleeps or blocks where
// it should answer gains nothing from it, since a sleeping thread does not wait for a processor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>

namespace e2e {

class ProcessorWait {
 public:
  // Takes the first sample of every thread of `program` and of the calling thread.
  explicit ProcessorWait(pid_t program);

  // Samples again; a thread that has ended keeps its last sample.
  void sample();

  // The longest that any one of the sampled threads has waited since its first sample.
  std::chrono::milliseconds longest() const;

 private:
  struct Waited {
    long long first = -1;
    long long last = -1;
  };
  void read(const char* path, long long key);

  pid_t program_;
  std::map<long long, Waited> threads_;  // by thread id; the watcher's own under -1
};

// The time from `since` to now, less what the machine's load added as `wait` measured it.
std::chrono::milliseconds ownTimeSince(std::chrono::steady_clock::time_point since,
                                       const ProcessorWait& wait);

}  // namespace e2e
