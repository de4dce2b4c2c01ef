#include "platform/key_thread.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

#include "platform/thread.h"

namespace platform {
namespace {

constexpr std::uint8_t kCtrlZ = 26;  // the character of Ctrl+Z, the suspend key

}  // namespace

KeyThread::KeyThread(int inputFd, KeyboardBuffer& buffer, KeyHook hook, void* context,
                     bool kittyAsked, std::function<void()> kittyFound,
                     std::function<void()> suspendKey, std::function<void(int, int)> modeFound)
    : inputFd_(inputFd),
      buffer_(buffer),
      hook_(hook),
      context_(context),
      probe_(KittyProbe::Off),
      kittyFound_(std::move(kittyFound)),
      suspendKey_(std::move(suspendKey)),
      modeFound_(std::move(modeFound)) {
  // Anything waiting now was typed before the question went out, so it holds no answer to it.
  takeWaiting();
  probe_ = kittyAsked ? KittyProbe::Asked : KittyProbe::Off;
  thread_ = startThread("keys", &KeyThread::run, this);
}

// Reads what the descriptor holds without waiting for more, except after a lone ESC, which is
// the ESC key only once kEscapeTimeout has passed without a byte. What it ends in (end of input,
// hang-up) is left for the thread to find.
void KeyThread::takeWaiting() {
  std::array<std::uint8_t, 512> bytes;
  std::vector<DecodedKey> keys;
  for (;;) {
    const int timeout = decoder_.pending() ? static_cast<int>(decoder_.wait().count()) : 0;
    pollfd fd{inputFd_, POLLIN, 0};
    const int ready = poll(&fd, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    keys.clear();
    if (ready == 0 && decoder_.pending()) {
      decoder_.timeout(keys);
      deliver(keys);
    }
    if (ready <= 0 || (fd.revents & POLLIN) == 0) return;
    const ssize_t got = read(inputFd_, bytes.data(), bytes.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    decoder_.feed(std::span(bytes.data(), static_cast<std::size_t>(got)), keys);
    deliver(keys);
  }
}

KeyThread::~KeyThread() { stop(); }

void KeyThread::stop() {
  if (!thread_.joinable()) return;
  stopRequest_.wake();
  thread_.join();
}

// Reads until woken, at end of input or at hang-up. While the decoder holds the start of a
// sequence, poll waits only as long as the decoder says and then lets it time out.
void KeyThread::run() {
  std::array<std::uint8_t, 512> bytes;
  std::vector<DecodedKey> keys;
  std::array<pollfd, 2> fds = {pollfd{inputFd_, POLLIN, 0}, pollfd{stopRequest_.fd(), POLLIN, 0}};
  for (;;) {
    const int timeout = decoder_.pending() ? static_cast<int>(decoder_.wait().count()) : -1;
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) {
      dropLateReplies();
      return;
    }
    keys.clear();
    if (ready == 0) {
      decoder_.timeout(keys);
      deliver(keys);
      continue;
    }
    if (ready > 0 && fds[0].revents != 0) {
      const ssize_t got = read(inputFd_, bytes.data(), bytes.size());
      if (got > 0) {
        decoder_.feed(std::span(bytes.data(), static_cast<std::size_t>(got)), keys);
        deliver(keys);
        continue;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    // End of file, hang-up, or a terminal that cannot be read any more: a last ESC still counts.
    keys.clear();
    if (decoder_.pending()) decoder_.timeout(keys);
    deliver(keys);
    buffer_.close();
    return;
  }
}

// Left unread, a reply that is still on its way would reach whatever reads the terminal next (the
// shell, as text at its prompt); a program that ends at once after its start waits for it here.
// Keys that come meanwhile are dropped: the program has ended for them.
void KeyThread::dropLateReplies() {
  const auto until = std::chrono::steady_clock::now() + kReplyWait;
  std::array<std::uint8_t, 512> bytes;
  std::vector<DecodedKey> keys;
  while (probe_ != KittyProbe::Off) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fd{inputFd_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t got = read(inputFd_, bytes.data(), bytes.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    keys.clear();
    decoder_.feed(std::span(bytes.data(), static_cast<std::size_t>(got)), keys);
    for (const DecodedKey& key : keys) {
      if (key.role == KeyRole::ModeReply && modeFound_) modeFound_(key.mode, key.modeSetting);
      if (key.role == KeyRole::DeviceReply) probe_ = KittyProbe::Off;
    }
  }
}

void KeyThread::deliver(const std::vector<DecodedKey>& keys) {
  for (const DecodedKey& key : keys) {
    switch (key.role) {
      case KeyRole::KittyReply:
        if (probe_ == KittyProbe::Asked) probe_ = KittyProbe::Answered;
        continue;
      case KeyRole::DeviceReply:
        if (probe_ == KittyProbe::Answered && kittyFound_) kittyFound_();
        probe_ = KittyProbe::Off;
        continue;
      case KeyRole::ModeReply:
        if (probe_ != KittyProbe::Off && modeFound_) modeFound_(key.mode, key.modeSetting);
        continue;
      default:
        break;
    }
    if (suspendKey_ && key.role == KeyRole::Ordinary && key.word.character == kCtrlZ) {
      suspendKey_();
      continue;
    }
    if (hook_ != nullptr && !hook_(key, context_)) continue;
    if (key.role == KeyRole::Ordinary || key.role == KeyRole::PrintScreen) buffer_.push(key.word);
  }
}

}  // namespace platform
