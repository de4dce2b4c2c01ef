// The benchmark's measuring tools: a series of repeated measurements with its best and median,
// and a stopwatch on the monotonic clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

// The repeated measurements of one figure (any unit; smaller is better).
class Series {
 public:
  void add(double value) { values_.push_back(value); }
  bool empty() const { return values_.empty(); }
  std::size_t size() const { return values_.size(); }
  // The smallest value; 0 when empty.
  double best() const { return empty() ? 0 : *std::min_element(values_.begin(), values_.end()); }
  // The largest value; 0 when empty.
  double largest() const { return empty() ? 0 : *std::max_element(values_.begin(), values_.end()); }
  // The middle value (the mean of the two middle ones for an even count); 0 when empty.
  double median() const {
    if (empty()) return 0;
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }

 private:
  std::vector<double> values_;
};

// Nanoseconds since it was started.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double nanoseconds() const {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The instructions this thread retires in user mode, from the processor's own counter where the
// system lets a process count them (perf_event_paranoid up to 2); otherwise not available.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;

  bool available() const { return fd_ >= 0; }
  // The count since the counter was opened; 0 when not available.
  long long count() const {
    long long n = 0;
    if (fd_ < 0 || read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return 0;
    return n;
  }

 private:
  int fd_ = -1;
};

}  // namespace bench
