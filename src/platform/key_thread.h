// The key thread: reads the terminal's bytes as they come, decodes them into PC keys and hands
// them to the console key monitor and the keyboard buffer. It blocks in poll() on the terminal
// and on a wake-up that stop() sends, so it costs nothing while no key comes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keyboard_buffer.h"
#include "platform/wakeup.h"

namespace platform {

// Sees every decoded key before the keyboard buffer does; returns true to pass it on.
using KeyHook = bool (*)(const DecodedKey& key, void* context);

class KeyThread {
 public:
  // Starts reading `inputFd` (a terminal in raw mode, or any readable descriptor; not owned).
  // Every decoded key but the terminal's replies goes to `hook` (null: pass everything); the
  // Ordinary and PrintScreen keys that it passes on are pushed into `buffer`. When `kittyAsked`,
  // the terminal was just asked CSI ? u then CSI c: a kitty reply before the device reply calls
  // `kittyFound` once, on the key thread; each answer to a mode request (CSI ? mode $ p, asked
  // with it, before the device attributes) calls `modeFound` with the mode and its setting.
  // Ctrl+Z (byte 26, or its kitty form) calls `suspendKey` instead of being passed on, when there
  // is one. End of input or hang-up closes
  // `buffer` and ends the thread.
  // What the descriptor holds already (keys typed before the start) is decoded before the
  // constructor returns, a lone ESC at its end after the ESC wait, so that the program's first
  // key poll finds those keys in the buffer.
  KeyThread(int inputFd, KeyboardBuffer& buffer, KeyHook hook, void* context, bool kittyAsked,
            std::function<void()> kittyFound, std::function<void()> suspendKey = {},
            std::function<void(int mode, int setting)> modeFound = {});
  ~KeyThread();
  KeyThread(const KeyThread&) = delete;
  KeyThread& operator=(const KeyThread&) = delete;

  // Wakes the thread and waits until it has ended; the buffer is left open. Safe to call twice.
  // When the terminal's replies to the kitty question have not all come yet, the thread first
  // reads and drops what comes, up to the device reply or kReplyWait.
  void stop();

  static constexpr std::chrono::milliseconds kReplyWait{250};

 private:
  // Where the answers to the kitty keyboard question stand.
  enum class KittyProbe {
    Off,       // nothing asked, or the device reply has come
    Asked,     // CSI ? u and CSI c went out; no reply yet
    Answered,  // the kitty reply came; waiting for the device reply
  };

  void run();
  void takeWaiting();
  void dropLateReplies();
  void deliver(const std::vector<DecodedKey>& keys);

  int inputFd_;
  KeyboardBuffer& buffer_;
  KeyHook hook_;
  void* context_;
  KittyProbe probe_;
  std::function<void()> kittyFound_;
  std::function<void()> suspendKey_;
  std::function<void(int, int)> modeFound_;
  KeyDecoder decoder_;
  Wakeup stopRequest_;  // ends the thread's wait in poll()
  std::thread thread_;
};

}  // namespace platform
