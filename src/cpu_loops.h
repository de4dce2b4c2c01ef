// The test on chosen CPUs (--cpus): one pass loop pinned to each, on the same kernel and the same
// arithmetic path as the single run, each with its own record (its own count and operands). The
// test's own thread runs the loop of the first CPU, with every screen and key as always; the
// others run on threads of their own, which touch neither the terminal nor the console.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "arithmetic/arithmetic.h"
#include "console/break_check.h"
#include "console/loop_console.h"
#include "divtest/state.h"
#include "divtest/test_loop.h"
#include "platform/processors.h"
#include "platform/thread.h"

// The quotient of the record's operands on `arith`, as the x87's 80-bit format holds it: what
// the loop's divider gives, before the multiply.
template <class Arithmetic>
arithmetic::Ext80 quotientBits(Arithmetic& arith, const divtest::TestState& s) {
  const auto q = arith.div(arith.load(s.dividend), s.divisor);
  if constexpr (std::is_same_v<std::remove_const_t<decltype(q)>, long double>) {
    arithmetic::Ext80 bits;
    std::memcpy(&bits.significand, &q, sizeof bits.significand);
    std::memcpy(&bits.signExponent, reinterpret_cast<const char*>(&q) + 8,
                sizeof bits.signExponent);
    return bits;
  } else {
    return arithmetic::soft::packed(q);
  }
}

class CpuLoops {
 public:
  // The loops of `cpus` (ascending); the first is the test thread's own.
  explicit CpuLoops(std::vector<int> cpus) : cpus_(std::move(cpus)) {}
  ~CpuLoops() { stop(); }
  CpuLoops(const CpuLoops&) = delete;
  CpuLoops& operator=(const CpuLoops&) = delete;

  bool any() const { return !cpus_.empty(); }
  int firstCpu() const { return cpus_.front(); }

  // Starts the loops of the CPUs after the first, each on its own thread pinned to its CPU:
  // `startPath()` on that thread (the run's control word, where the path has one), an arithmetic
  // path from `makePath()`, then `passes` up to `passLimit` passes. A wrong product there asks
  // the run for its end through `runBreaks`. Then pins the calling thread to the first CPU.
  template <class MakePath, class StartPath, class Passes>
  void start(MakePath makePath, StartPath startPath, Passes passes, std::uint64_t passLimit,
             console::BreakCheck& runBreaks) {
    for (std::size_t i = 1; i < cpus_.size(); ++i) {
      Loop& loop = others_.emplace_back(cpus_[i]);
      loop.thread = platform::startThread(
          "cpu loop", [this, &loop, makePath, startPath, passes, passLimit, &runBreaks] {
            platform::pinCallingThread(loop.cpu);
            startPath();
            auto arith = makePath();
            loop.state.dividend = divtest::kDividend;
            loop.state.divisor = divtest::kDivisor;
            console::LoopConsole con(hold_, loop.state.iterationCount, loop.published);
            try {
              if (passes(con, arith, loop.state, passLimit) == divtest::Outcome::Mismatch) {
                loop.published.store(loop.state.iterationCount, std::memory_order_relaxed);
                loop.quotient = quotientBits(arith, loop.state);  // on this loop's own CPU
                int none = -1;
                if (firstFailed_.compare_exchange_strong(none, loop.cpu)) runBreaks.requestRunEnd();
              }
            } catch (const console::LoopStopped&) {
            }
            loop.done.store(true, std::memory_order_release);
            loop.done.notify_all();
          });
    }
    platform::pinCallingThread(cpus_.front());
  }

  // The test thread's own loop gave a wrong product: it is the run's first unless another loop's
  // came before. Returns the CPU of the first.
  int ownFailed() {
    int none = -1;
    firstFailed_.compare_exchange_strong(none, cpus_.front());
    return firstFailed_.load();
  }
  // The CPU whose loop gave the first wrong product, or -1.
  int firstFailed() const { return firstFailed_.load(); }
  // The record of the loop on `cpu`, one of the others.
  const divtest::TestState* recordOf(int cpu) const {
    for (const Loop& loop : others_)
      if (loop.cpu == cpu) return &loop.state;
    return nullptr;
  }

  // The quotient that the loop on `cpu`, one of the others, gave for its wrong product, formed
  // on that CPU; nothing for another CPU, or before the loops have stopped.
  std::optional<arithmetic::Ext80> quotientOf(int cpu) const {
    for (const Loop& loop : others_)
      if (stopped_ && loop.cpu == cpu && loop.quotient) return loop.quotient;
    return std::nullopt;
  }

  void pause(bool paused) { hold_.pause(paused); }
  // Every other loop stopped at its next break check and its thread ended; their records are
  // then final. Safe to call twice.
  void stop() {
    hold_.stop();
    for (Loop& loop : others_)
      if (loop.thread.joinable()) loop.thread.join();
    stopped_ = true;
  }
  // Whether every other loop has ended on its own (its pass limit, a wrong product).
  bool othersDone() const {
    for (const Loop& loop : others_)
      if (!loop.done.load(std::memory_order_acquire)) return false;
    return true;
  }
  // The other loops' passes: exact once they have stopped, else as each last published them.
  std::uint64_t othersPasses() const {
    std::uint64_t sum = 0;
    for (const Loop& loop : others_) sum += passesOf(loop);
    return sum;
  }
  // Each other loop's CPU and passes, in the order of the CPUs.
  template <class F>
  void forEachOther(F f) const {
    for (const Loop& loop : others_) f(loop.cpu, passesOf(loop));
  }

 private:
  struct Loop {
    explicit Loop(int c) : cpu(c) {}
    const int cpu;
    divtest::TestState state;
    std::atomic<std::uint64_t> published{0};  // the count at its latest redraw
    std::atomic<bool> done{false};
    std::optional<arithmetic::Ext80> quotient;  // of its wrong product, set before it ends
    std::thread thread;
  };
  std::uint64_t passesOf(const Loop& loop) const {
    return stopped_ ? loop.state.iterationCount : loop.published.load(std::memory_order_relaxed);
  }

  const std::vector<int> cpus_;
  std::list<Loop> others_;  // a list: a loop's thread holds its place
  console::LoopHold hold_;
  std::atomic<int> firstFailed_{-1};
  bool stopped_ = false;
};
