#include "platform/crash_give_back.h"

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

#include "platform/handler_once.h"
#include "platform/output_file.h"

namespace platform {
namespace {

// How long a crash's give-back waits for room on the terminal, for its write.
constexpr int kGiveBackBoundMs = 10;

// What a crash does to give the terminal back at one moment.
struct GiveBackRecord {
  int inputFd = -1;  // whose modes come back, -1 for none
  termios modes{};
  int inputFlags = -1;            // the file flags to put back on inputFd, -1 to leave them
  int displayFd = -1;             // where the bytes go, never blocking
  int displayFlags = -1;          // the file flags to put back on displayFd, -1 to leave them
  std::array<char, 160> bytes{};  // auto-wrap on, colours reset, cursor shown, kitty popped
  std::size_t length = 0;
};

// Kept outside the Terminal because a signal handler has no other way to reach it. Two records:
// the I/O thread fills the one not in use and then makes it current, so a crash always finds a
// whole one.
struct CrashGiveBack {
  std::array<GiveBackRecord, 2> records;
  std::atomic<int> current{-1};       // the record in use, -1 for none (nothing to give back)
  HandlerOnce giveBack;               // claimed by the crash that gives back; closed at the end
  std::atomic<bool> changing{false};  // the I/O thread is writing or setting modes
};
CrashGiveBack crash;

void sleepOneMillisecond() {
  const timespec ms{0, 1000000};
  nanosleep(&ms, nullptr);
}

}  // namespace

void armCrashGiveBack() {
  crash.giveBack.arm();
  crash.current.store(-1);
}

void recordCrashGiveBack(int inputFd, const termios* modes, int displayFd, int displayFlags,
                         int inputFlags, std::string_view bytes) {
  if (!crash.giveBack.armed()) return;
  const int next = crash.current.load() == 0 ? 1 : 0;
  GiveBackRecord& r = crash.records[next];
  r.inputFd = modes != nullptr ? inputFd : -1;
  if (modes != nullptr) r.modes = *modes;
  r.inputFlags = inputFlags;
  r.displayFd = displayFd;
  r.displayFlags = displayFlags;
  r.length = std::min(bytes.size(), r.bytes.size());
  std::copy_n(bytes.begin(), r.length, r.bytes.begin());
  crash.current.store(next);
}

bool beginTerminalChange() {
  crash.changing.store(true);
  if (!crash.giveBack.armed()) {
    crash.changing.store(false);
    return false;
  }
  return true;
}

void endTerminalChange() { crash.changing.store(false); }

void giveBackAfterCrash() noexcept {
  // Another signal that is giving it back is waited for (it ends the process then).
  if (!crash.giveBack.claim()) return;
  // A write or a change of modes under way ends first, so that nothing follows the give-back.
  for (int waited = 0; waited < 20 && crash.changing.load(); ++waited) sleepOneMillisecond();
  if (const int r = crash.current.load(); r >= 0) {
    const GiveBackRecord& g = crash.records[r];
    // The modes first: they matter most, and setting them never waits for the terminal.
    if (g.inputFd >= 0) tcsetattr(g.inputFd, TCSANOW, &g.modes);
    if (g.inputFd >= 0 && g.inputFlags >= 0) fcntl(g.inputFd, F_SETFL, g.inputFlags);
    if (g.displayFd >= 0 && g.length > 0)
      writeAll(g.displayFd, std::string_view(g.bytes.data(), g.length), kGiveBackBoundMs);
    if (g.displayFd >= 0 && g.displayFlags >= 0) fcntl(g.displayFd, F_SETFL, g.displayFlags);
  }
  crash.giveBack.done();
}

void finishCrashGiveBack() { crash.giveBack.close(); }

}  // namespace platform
