// The console control keys and the break check. A key monitor looks at every key as it is typed
// (on the I/O thread) and records requests in one-byte flags. checkBreak, which the program calls
// before each of its steps, acts on them: a break stops the program, a pause holds it inside the
// check until another key, an echo request switches the printer echo.
#pragma once

#include <atomic>
#include <cstdint>

#include "console/console_control.h"
#include "terminal/key_decoder.h"

namespace console {

class BreakCheck {
 public:
  // The check takes its requests to `control`: the echo's switch, the pause, and the ends.
  explicit BreakCheck(ConsoleControl& control) : control_(control) {}

  // The key monitor, on the I/O thread: records what `key` asks for; true when the key is passed
  // on to the keyboard buffer, false when it is consumed.
  bool monitor(const terminal::DecodedKey& key);
  // A break from outside (SIGINT, SIGQUIT): as the break key.
  void requestBreak() { monitor(terminal::DecodedKey{{}, terminal::KeyRole::Break, false}); }
  // An interrupt (SIGINT, Ctrl+C): the next check ends the program as a break, and then by
  // SIGINT, even in a pause.
  void requestInterrupt();
  // SIGTERM or SIGHUP: the next check ends the program at once through the close-down.
  void requestTermination(int signal);
  // The run's own end (any thread): its time bound reached, or a wrong product on another CPU.
  // The next check ends the run, even in a pause.
  void requestRunEnd();
  // Whether a request that ends the program waits for the check: a break (not one that ends a
  // pause) or a termination (any thread).
  bool endRequested() const {
    return breakRequest_.load(std::memory_order_acquire) != 0 ||
           interruptRequest_.load(std::memory_order_acquire) != 0 ||
           terminate_.load(std::memory_order_acquire) != 0;
  }
  // The signal of a termination request, or 0.
  int terminationSignal() const { return terminate_.load(std::memory_order_acquire); }

  // Returns at once when nothing is pending: one relaxed load and a branch.
  void checkBreak() {
    if (pending_.load(std::memory_order_relaxed) != 0) [[unlikely]]
      takeRequests();
  }
  // The flag that checkBreak loads: not 0 while a request waits for a check.
  const std::uint8_t* requestFlag() const {
    return reinterpret_cast<const std::uint8_t*>(&pending_);
  }
  bool paused() const { return paused_; }
  // Whether the check has taken a pause, so that keys typed now end it (any thread).
  bool pauseTaken() const { return monitorPaused_.load(std::memory_order_acquire); }

 private:
  [[gnu::cold]] void takeRequests();
  void setPending();
  static bool take(std::atomic<std::uint8_t>& flag) {
    return flag.exchange(0, std::memory_order_acq_rel) != 0;
  }

  ConsoleControl& control_;
  // Set by the monitor, taken by the check.
  std::atomic<std::uint8_t> echoRequest_{0};
  std::atomic<std::uint8_t> pauseRequest_{0};
  std::atomic<std::uint8_t> breakRequest_{0};
  std::atomic<std::uint8_t> runEndRequest_{0};
  std::atomic<std::uint8_t> interruptRequest_{0};
  std::atomic<std::uint8_t> pending_{0};
  std::atomic<int> terminate_{0};
  // Written by the check, read by the monitor: whether keys now end a pause.
  std::atomic<bool> monitorPaused_{false};
  // The check's own state, main thread only.
  bool paused_ = false;
  bool breakNoticed_ = false;
};

static_assert(sizeof(std::atomic<std::uint8_t>) == 1 &&
              std::atomic<std::uint8_t>::is_always_lock_free);

}  // namespace console
