// The console that a pass loop on another CPU runs the test's passes on: the same break check
// flag for the kernel to read, no screen, no clock and no keys. The run's own console and its
// one test thread keep every screen and every key; these loops only count, divide and compare,
// and hold or stop when the run says so.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/text.h"
#include "console/console_control.h"
#include "console/keyboard.h"
#include "console/random_source.h"
#include "terminal/keyboard_buffer.h"

namespace console {

// Thrown by a loop's break check when the run stops its loops: it ends the loop's passes.
struct LoopStopped {};

// What the run tells its other loops, through one flag that their break checks read.
class LoopHold {
 public:
  // The run pauses (true) or goes on (false); any thread.
  void pause(bool paused) { set(paused ? kPaused : kRunning); }
  // The run stops every loop at its next break check; any thread, for good.
  void stop() { set(kStopped); }

  // Returns at once while the run goes on: one relaxed load and a branch. Waits while the run is
  // paused; throws LoopStopped once it stops.
  void checkBreak() {
    if (state_.load(std::memory_order_relaxed) != kRunning) [[unlikely]]
      hold();
  }
  // Not 0 while the loops are to hold or stop: what the x87 kernel reads at its checks.
  const std::uint8_t* requestFlag() const { return reinterpret_cast<const std::uint8_t*>(&state_); }

 private:
  static constexpr std::uint8_t kRunning = 0, kPaused = 1, kStopped = 2;
  void set(std::uint8_t state) {
    std::uint8_t now = state_.load(std::memory_order_acquire);
    while (now != kStopped &&
           !state_.compare_exchange_weak(now, state, std::memory_order_acq_rel)) {
    }
    state_.notify_all();
  }
  [[gnu::cold]] void hold() {
    for (;;) {
      const std::uint8_t state = state_.load(std::memory_order_acquire);
      if (state == kStopped) throw LoopStopped{};
      if (state == kRunning) return;
      state_.wait(state, std::memory_order_acquire);
    }
  }

  std::atomic<std::uint8_t> state_{kRunning};
};

static_assert(sizeof(std::atomic<std::uint8_t>) == 1);

// A screen that shows nothing. The end of each update (the loop's refresh panel, every 25,000
// passes) publishes the loop's count, so that the run's panels can add it.
class UnseenScreen {
 public:
  UnseenScreen(const std::uint64_t& count, std::atomic<std::uint64_t>& published)
      : count_(count), published_(published) {}
  void beginUpdate() {}
  void endUpdate() { published_.store(count_, std::memory_order_relaxed); }
  void clear() {}
  void setColor(std::int16_t, std::int16_t) {}
  void locate(std::int16_t, std::int16_t) {}
  void print(const base::Text&) {}
  void write(const base::Text&) {}
  void newLine() {}

 private:
  const std::uint64_t& count_;
  std::atomic<std::uint64_t>& published_;
};

// A clock that is never read aloud: the loop's panels are not shown.
struct UnreadClock {
  base::Text timeString() const { return {}; }
  base::Text dateString() const { return {}; }
};

// The console of one pass loop on another CPU. `count` is the loop's own record's count. Its
// passes never end the program (a wrong product is the run's to report): any end they could ask
// for ends the loop.
class LoopConsole final : public ConsoleControl {
 public:
  LoopConsole(LoopHold& hold, const std::uint64_t& count, std::atomic<std::uint64_t>& published)
      : breaks(hold), screen(count, published) {}
  void checkBreak() { breaks.checkBreak(); }
  void switchEcho() override {}
  void pauseChanged(bool) override {}

  LoopHold& breaks;
  UnseenScreen screen;
  UnreadClock clock;
  RandomSource random;
  terminal::KeyboardBuffer keys;
  Keyboard keyboard{*this, keys, true};  // an empty buffer: no key ever waits

 private:
  void onRunTimeError(int, const void*) override { throw LoopStopped{}; }
  void onEndProgram(int) override { throw LoopStopped{}; }
  void onStopByBreak() override { throw LoopStopped{}; }
  void onStopBySignal(int) override { throw LoopStopped{}; }
};

}  // namespace console
