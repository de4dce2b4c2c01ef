// The benchmark's measuring tools: a series of repeated measurements with its best and median,
// and a stopwatch on the monotonic clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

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
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace bench
