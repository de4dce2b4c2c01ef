#include "console/break_check.h"

namespace console {

using terminal::KeyRole;

void BreakCheck::setPending() {
  // The request must be stored before this. In the other order a check could clear pending_, find
  // no request and go back to sleep in a pause.
  pending_.store(1, std::memory_order_release);
  pending_.notify_all();
}

bool BreakCheck::monitor(const terminal::DecodedKey& key) {
  const bool paused = monitorPaused_.load(std::memory_order_acquire);
  switch (key.role) {
    case KeyRole::PrintScreen:
      echoRequest_.store(1, std::memory_order_release);
      setPending();
      if (!paused) return true;  // the poll still sees it, as Ctrl+PrtSc
      break;
    case KeyRole::Pause:
      if (!key.alt && !paused) pauseRequest_.store(1, std::memory_order_release);
      setPending();
      return false;
    case KeyRole::Break:
      if (!key.alt) (paused ? pauseRequest_ : breakRequest_).store(1, std::memory_order_release);
      setPending();
      return false;
    case KeyRole::KittyReply:
    case KeyRole::DeviceReply:
    case KeyRole::ModeReply:
    case KeyRole::StatusReply: return false;
    default: break;
  }
  if (!paused) return true;
  // Paused: the lock keys and Ins do nothing; every other key ends the pause. Both are consumed.
  const bool neutral =
      key.role == KeyRole::LockKey || (key.word.character == 0 && key.word.scan == 82);
  if (!neutral) pauseRequest_.store(1, std::memory_order_release);
  setPending();
  return false;
}

void BreakCheck::requestTermination(int signal) {
  terminate_.store(signal, std::memory_order_release);
  setPending();
}

void BreakCheck::requestInterrupt() {
  interruptRequest_.store(1, std::memory_order_release);
  setPending();
}

void BreakCheck::requestRunEnd() {
  runEndRequest_.store(1, std::memory_order_release);
  setPending();
}

void BreakCheck::takeRequests() {
  for (;;) {
    if (pending_.exchange(0, std::memory_order_acq_rel) != 0) {
      if (const int signal = terminate_.load(std::memory_order_acquire))
        control_.stopBySignal(signal);
      if (interruptRequest_.load(std::memory_order_acquire) != 0) {
        if (paused_) control_.pauseChanged(false);
        paused_ = false;
        monitorPaused_.store(false, std::memory_order_release);
        control_.stopByInterrupt();
      }
      if (runEndRequest_.exchange(0, std::memory_order_acq_rel) != 0) {
        if (paused_) control_.pauseChanged(false);
        paused_ = false;
        monitorPaused_.store(false, std::memory_order_release);
        control_.endRun();
      }
      if (take(echoRequest_)) {
        setPending();
        control_.switchEcho();
        continue;
      }
      if (take(pauseRequest_)) {
        setPending();
        paused_ = !paused_;
        monitorPaused_.store(paused_, std::memory_order_release);
        control_.pauseChanged(paused_);
        continue;
      }
      if (take(breakRequest_)) {
        setPending();
        breakNoticed_ = true;
        if (paused_) control_.pauseChanged(false);
        paused_ = false;
        monitorPaused_.store(false, std::memory_order_release);
        break;
      }
    }
    if (!paused_) break;
    pending_.wait(0, std::memory_order_acquire);  // paused: sleeps until the monitor has a request
  }
  if (breakNoticed_) {
    breakNoticed_ = false;
    control_.stopByBreak();
  }
}

}  // namespace console
