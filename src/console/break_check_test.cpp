#include "console/break_check.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/console/recording_control.h"

namespace console {
namespace {

using terminal::DecodedKey;
using terminal::KeyRole;
using terminal::KeyWord;

DecodedKey ordinary(std::uint8_t c) { return DecodedKey{KeyWord{c, 0}, KeyRole::Ordinary, false}; }
DecodedKey role(KeyRole r, bool alt = false) {
  return DecodedKey{r == KeyRole::PrintScreen ? KeyWord{0, 114} : KeyWord{}, r, alt};
}
const DecodedKey kBreakKey = role(KeyRole::Break);
const DecodedKey kPauseKey = role(KeyRole::Pause);
const DecodedKey kEchoKey = role(KeyRole::PrintScreen);
const DecodedKey kIns{KeyWord{0, 82}, KeyRole::Ordinary, false};
const DecodedKey kCapsLock = role(KeyRole::LockKey);

// Waits, on a typist's thread, until the check has taken the pause and sleeps in it.
void awaitPause(const BreakCheck& check) {
  while (!check.pauseTaken()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // pauseTaken turns true shortly before the check reaches its wait, so this gives it time to get
  // there. A key that came sooner would still be noticed, as pending_ would already be set.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Records what the checks did; a break ends the check by throwing.
struct Recorder {
  testing::RecordingControl control;
  std::string& log = control.log;
  BreakCheck check{control};
  // One check; keys typed while it is paused come from `whilePaused`, one each time it sleeps.
  void runCheck() {
    try {
      check.checkBreak();
      log += check.paused() ? "paused " : "ran ";
    } catch (const testing::Ended&) {
    }
  }
};

TEST(BreakCheckTest, MonitorPassesOrConsumesKeys) {
  struct Case {
    const char* name;
    DecodedKey key;
    bool passed;
  };
  const Case cases[] = {
      {"an ordinary key", ordinary('a'), true},
      {"Ctrl+C", ordinary(3), true},
      {"ESC", ordinary(27), true},
      {"the break key", kBreakKey, false},
      {"the pause key", kPauseKey, false},
      {"Ctrl+Alt+Break", role(KeyRole::Break, true), false},
      {"Ctrl+Alt+NumLock", role(KeyRole::Pause, true), false},
      {"Ctrl+PrtSc passes on", kEchoKey, true},
  };
  for (const Case& c : cases) {
    // Only a check marks a pause as taken, so with the monitor alone each key is judged as typed
    // outside a pause.
    Recorder r;
    EXPECT_EQ(r.check.monitor(c.key), c.passed) << c.name;
  }
}

// Keys given to the monitor before a check, and what the check then does.
TEST(BreakCheckTest, RequestsAsTheCheckTakesThem) {
  struct Case {
    const char* name;
    std::vector<DecodedKey> keys;
    const char* log;
  };
  // In the pause and break case both flags are set before the check runs. The first round takes
  // the pause ("frozen"), the second takes the break, which ends the pause ("thawed") and then
  // stops ("break").
  const Case cases[] = {
      {"nothing pending", {}, "ran "},
      {"an ordinary key is no request", {ordinary('x')}, "ran "},
      {"break", {kBreakKey}, "break "},
      {"a second break before the check is one request", {kBreakKey, kBreakKey}, "break "},
      {"Ctrl+Alt+Break does nothing", {role(KeyRole::Break, true)}, "ran "},
      {"echo switches once", {kEchoKey}, "echo ran "},
      {"pause and then break before the check: pause and stop in one check",
       {kPauseKey, kBreakKey},
       "frozen thawed break "},
      {"echo and break: echo first", {kEchoKey, kBreakKey}, "echo break "},
  };
  for (const Case& c : cases) {
    Recorder r;
    for (const DecodedKey& k : c.keys) r.check.monitor(k);
    r.runCheck();
    EXPECT_EQ(r.log, c.log) << c.name;
  }
}

TEST(BreakCheckTest, APauseHoldsTheCheckUntilAKeyEndsIt) {
  struct Case {
    const char* name;
    std::vector<DecodedKey> keysWhilePaused;  // the last one ends the pause or stops
    const char* log;
  };
  // Keys before the last must leave the pause standing, because one typed after its end would be
  // passed on and fail the typist's expectation. Ctrl+PrtSc records the echo before the end of the
  // pause, and the check looks for the echo first, so "echo" precedes "thawed" however the two
  // threads interleave.
  const Case cases[] = {
      {"ESC ends the pause and is consumed", {ordinary(27)}, "frozen thawed ran "},
      {"Ins and a lock key do not end it; a letter does",
       {kIns, kCapsLock, ordinary('q')},
       "frozen thawed ran "},
      {"the pause key again does nothing; a letter ends it",
       {kPauseKey, ordinary('q')},
       "frozen thawed ran "},
      {"the break key ends the pause only", {kBreakKey}, "frozen thawed ran "},
      {"Ctrl+PrtSc while paused switches the echo and ends the pause",
       {kEchoKey},
       "frozen echo thawed ran "},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.check.monitor(kPauseKey);
    std::thread typist([&] {
      awaitPause(r.check);
      for (const DecodedKey& k : c.keysWhilePaused) {
        EXPECT_FALSE(r.check.monitor(k)) << c.name << ": keys are consumed while paused";
      }
    });
    r.runCheck();
    // The typist uses the recorder's check, so it has to finish before the recorder goes out of
    // scope.
    typist.join();
    EXPECT_EQ(r.log, c.log) << c.name;
    EXPECT_TRUE(r.check.monitor(ordinary('z'))) << c.name << ": after the pause keys pass on again";
  }
}

TEST(BreakCheckTest, ABreakAfterAPauseEndedByTheBreakKeyStops) {
  Recorder r;
  r.check.monitor(kPauseKey);
  std::thread typist([&] {
    awaitPause(r.check);
    r.check.monitor(kBreakKey);
  });
  r.runCheck();
  typist.join();
  // The first break was spent on ending the pause. This one finds monitorPaused_ false again, so
  // it becomes a real break request.
  r.check.monitor(kBreakKey);
  r.runCheck();
  EXPECT_EQ(r.log, "frozen thawed ran break ");
}

}  // namespace
}  // namespace console
