#include "platform/key_thread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/platform/next_key.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// What the hook saw; it passes every key but the letter 'b' and the PrintScreen key when told.
struct HookLog {
  std::mutex mutex;
  std::vector<DecodedKey> seen;
  bool holdPrintScreen = false;

  static bool hook(const DecodedKey& key, void* context) {
    auto& log = *static_cast<HookLog*>(context);
    std::lock_guard lock(log.mutex);
    log.seen.push_back(key);
    if (key.role == KeyRole::PrintScreen) return !log.holdPrintScreen;
    return !(key.role == KeyRole::Ordinary && key.word.character == 'b');
  }
  std::vector<KeyRole> roles() {
    std::lock_guard lock(mutex);
    std::vector<KeyRole> r;
    for (const DecodedKey& k : seen) r.push_back(k.role);
    return r;
  }
};

// A key thread reading the far end of a pipe.
struct PipeRig {
  PipeRig(KeyHook hook = nullptr, void* context = nullptr, bool kittyAsked = false) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    readEnd = fds[0];
    writeEnd = fds[1];
    thread.emplace(readEnd, buffer, hook, context, kittyAsked, [this] { ++kittyFound; });
  }
  ~PipeRig() {
    thread.reset();
    close(readEnd);
    if (writeEnd >= 0) close(writeEnd);
  }
  void type(std::string_view bytes) { ASSERT_EQ(write(writeEnd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void hangUp() {
    close(writeEnd);
    writeEnd = -1;
  }

  KeyboardBuffer buffer;
  std::atomic<int> kittyFound{0};
  int readEnd = -1;
  int writeEnd = -1;
  std::optional<KeyThread> thread;
};

// The characters of the keys that reach the buffer (with the scan code for extended keys).
std::vector<int> drain(KeyboardBuffer& buffer, std::size_t count) {
  std::vector<int> keys;
  while (keys.size() < count) {
    const std::optional<KeyWord> key = nextKey(buffer);
    if (!key) break;
    keys.push_back(key->character != 0 ? key->character : -key->scan);
  }
  return keys;
}

TEST(KeyThread, PassesTheKeysTheHookLetsThroughIntoTheBuffer) {
  HookLog log;
  PipeRig rig(&HookLog::hook, &log);
  // a, b (held by the hook), Ctrl+\ (Break: the hook's alone), Ctrl+^ (PrintScreen, passes through), c
  rig.type("ab\x1c\x1e" "c");
  EXPECT_EQ(drain(rig.buffer, 3), (std::vector<int>{'a', -114, 'c'}));
  EXPECT_EQ(log.roles(), (std::vector<KeyRole>{KeyRole::Ordinary, KeyRole::Ordinary, KeyRole::Break,
                                               KeyRole::PrintScreen, KeyRole::Ordinary}));

  log.holdPrintScreen = true;
  rig.type("\x1e" "d");
  EXPECT_EQ(drain(rig.buffer, 1), (std::vector<int>{'d'}));
  EXPECT_TRUE(rig.buffer.empty());
}

TEST(KeyThread, WithoutAHookEveryOrdinaryKeyGoesIn) {
  PipeRig rig;
  rig.type("\x03\r\x13\x1b[A\x1c" "z");  // Ctrl+C, Enter, Ctrl+S, Up, Ctrl+\ (not a buffer key), z
  EXPECT_EQ(drain(rig.buffer, 5), (std::vector<int>{3, 13, 19, -72, 'z'}));
}

TEST(KeyThread, ALoneEscapeComesOnceNoMoreBytesCome) {
  PipeRig rig;
  rig.type("\x1b");
  EXPECT_EQ(drain(rig.buffer, 1), (std::vector<int>{27}));
  // A sequence that comes in two reads, well within the escape timeout, is one key.
  rig.type("\x1b[");
  std::this_thread::sleep_for(5ms);
  rig.type("B");
  EXPECT_EQ(drain(rig.buffer, 1), (std::vector<int>{-80}));
  std::this_thread::sleep_for(KeyDecoder::kSequenceTimeout);
  EXPECT_TRUE(rig.buffer.empty());
}

TEST(KeyThread, EndOfInputClosesTheBuffer) {
  PipeRig rig;
  rig.type("q\x1b");  // the ESC still counts
  rig.hangUp();
  EXPECT_EQ(drain(rig.buffer, 2), (std::vector<int>{'q', 27}));
  auto closed = std::async(std::launch::async, [&] { return rig.buffer.waitForKey(); });
  ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(closed.get());
}

TEST(KeyThread, StopEndsAThreadThatWaitsForKeysAndLeavesTheBufferOpen) {
  PipeRig rig;
  rig.type("\x1b[");  // waiting inside a sequence, too
  rig.thread->stop();
  rig.thread->stop();
  rig.type("x");
  std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(rig.buffer.empty());
  // Open: a key pushed now is still taken.
  rig.buffer.push(KeyWord{'y', 0});
  EXPECT_TRUE(rig.buffer.waitForKey());
}

TEST(KeyThread, TheKittyReplyBeforeTheDeviceReplyMeansTheTerminalSpeaksIt) {
  struct Case {
    std::string_view replies;
    bool asked;
    int found;
  };
  for (const Case c : {Case{"\x1b[?0u\x1b[?62;22c", true, 1},
                       Case{"\x1b[?62;c", true, 0},
                       Case{"\x1b[?0u\x1b[?62;c", false, 0},
                       Case{"\x1b[?62;c\x1b[?1u\x1b[?62;c", true, 0},
                       Case{"\x1b[?0u\x1b[?62;c\x1b[?0u\x1b[?62;c", true, 1}}) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.replies)));
    HookLog log;
    PipeRig rig(&HookLog::hook, &log, c.asked);
    rig.type(c.replies);
    rig.type("z");  // read after the replies: once it is in, the replies have been seen
    EXPECT_EQ(drain(rig.buffer, 1), (std::vector<int>{'z'}));
    EXPECT_EQ(rig.kittyFound.load(), c.found);
    EXPECT_EQ(log.roles(), (std::vector<KeyRole>{KeyRole::Ordinary})) << "the replies are not keys";
  }
}

// Bytes still in the pipe, read without waiting.
std::string unread(int fd) {
  std::string bytes;
  pollfd p{fd, POLLIN, 0};
  char chunk[64];
  while (poll(&p, 1, 0) == 1) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

// A thread stopped before the terminal has answered the kitty question reads the answers that
// are still on their way and drops them, so that they do not reach the shell; what comes after
// the device reply, or after a wait for one that never comes, is left to the next reader.
TEST(KeyThread, StopReadsTheRepliesStillOnTheirWay) {
  struct Case {
    const char* name;
    std::string_view replies;  // sent while stop() waits
    std::string_view after;    // sent once stop() has returned
  };
  for (const Case c : {Case{"both replies", "\x1b[?0u\x1b[?62;22c", "q"},
                       Case{"the device reply alone, in two pieces", "\x1b[?62;", "q"},
                       Case{"no reply at all", "", "q"}}) {
    SCOPED_TRACE(c.name);
    PipeRig rig(nullptr, nullptr, true);
    std::thread terminal([&] {
      std::this_thread::sleep_for(20ms);
      if (!c.replies.empty()) rig.type(c.replies);
      if (c.replies == "\x1b[?62;") {
        std::this_thread::sleep_for(20ms);
        rig.type("c");
      }
    });
    auto stopped = std::async(std::launch::async, [&] { rig.thread->stop(); });
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    terminal.join();
    rig.type(c.after);
    EXPECT_EQ(unread(rig.readEnd), c.after);
    EXPECT_TRUE(rig.buffer.empty()) << "the replies are not keys";
  }
}

}  // namespace
}  // namespace platform
