// The keyboard buffer: keys as the PC's keyboard service holds them, each a word of scan code
// (high byte) and character code (low byte). The I/O thread is its one producer, the test's
// thread its one consumer. It takes no lock and no system call.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "base/wait.h"

namespace terminal {

struct KeyWord {
  std::uint8_t character = 0;  // 0 (or 224, 240) marks an extended key
  std::uint8_t scan = 0;
  friend bool operator==(const KeyWord&, const KeyWord&) = default;
};

class KeyboardBuffer {
 public:
  // A power of two. A key that finds the buffer full is dropped.
  static constexpr std::uint32_t kCapacity = 64;

  // Producer side. Returns false when the buffer was full and the key was dropped.
  bool push(KeyWord key) {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == kCapacity) return false;
    slots_[head % kCapacity] = key;
    head_.store(head + 1, std::memory_order_release);
    wake();
    return true;
  }
  // Producer side: no key will ever come again (end of input, hang-up); wakes a waiting consumer.
  void close() {
    closed_.store(true, std::memory_order_release);
    wake();
  }

  // Consumer side: one load and a compare when nothing is waiting.
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed);
  }
  std::optional<KeyWord> pop() {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return std::nullopt;
    const KeyWord key = slots_[tail % kCapacity];
    tail_.store(tail + 1, std::memory_order_release);
    return key;
  }
  // Consumer side: blocks until a key is waiting (true) or the producer closed the buffer (false).
  bool waitForKey() {
    base::waitUntil(events_, [this](std::uint32_t) {
      return !empty() || closed_.load(std::memory_order_acquire);
    });
    return !empty();
  }
  // The two positions that empty() compares, for code that looks at them in place.
  const std::uint32_t* writePosition() const {
    return reinterpret_cast<const std::uint32_t*>(&head_);
  }
  const std::uint32_t* readPosition() const {
    return reinterpret_cast<const std::uint32_t*>(&tail_);
  }
  // Consumer side: discards every waiting key.
  void flush() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  alignas(64) std::atomic<std::uint32_t> head_{0};
  alignas(64) std::atomic<std::uint32_t> tail_{0};
  void wake() {
    events_.fetch_add(1, std::memory_order_release);
    events_.notify_all();
  }

  std::atomic<std::uint32_t> events_{0};  // bumped by every push and by close, for waitForKey
  std::atomic<bool> closed_{false};
  std::array<KeyWord, kCapacity> slots_{};
};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace terminal
