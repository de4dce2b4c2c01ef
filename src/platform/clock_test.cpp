#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

namespace platform {
namespace {

// A clock of the test's own: its reading, and whether reading it works.
timespec fakeNow{};
bool fakeWorks = true;
bool readFakeClock(timespec& now) {
  if (!fakeWorks) return false;
  now = fakeNow;
  return true;
}

// The clock read in UTC, TZ put back afterwards.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) savedTz_ = tz;
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC0", 1);
    tzset();
    fakeWorks = true;
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static LocalTime at(std::int64_t seconds, long nanoseconds = 0) {
    fakeNow.tv_sec = static_cast<time_t>(seconds);
    fakeNow.tv_nsec = nanoseconds;
    return readLocalTimeFrom(&readFakeClock);
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

void expectTime(const LocalTime& t, int year, int month, int day, int hour, int minute,
                int second) {
  EXPECT_EQ(t.year, year);
  EXPECT_EQ(t.month, month);
  EXPECT_EQ(t.day, day);
  EXPECT_EQ(t.hour, hour);
  EXPECT_EQ(t.minute, minute);
  EXPECT_EQ(t.second, second);
}

// The moments where 32-bit time runs out, signed (2038) and unsigned (2106), and either side.
TEST_F(ClockTest, ReadsPastTheEndsOf32BitTime) {
  struct Case {
    std::int64_t seconds;
    int year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {2147483647, 2038, 1, 19, 3, 14, 7},
      {2147483648, 2038, 1, 19, 3, 14, 8},
      {4294967295, 2106, 2, 7, 6, 28, 15},
      {4294967296, 2106, 2, 7, 6, 28, 16},
      {-2147483649LL, 1901, 12, 13, 20, 45, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    expectTime(at(c.seconds), c.year, c.month, c.day, c.hour, c.minute, c.second);
  }
  EXPECT_EQ(at(4294967296, 999999999).nanosecond, 999999999);
}

TEST_F(ClockTest, TheSystemClockReadsInSixtyFourBits) {
  static_assert(sizeof(timespec::tv_sec) >= 8);
  timespec now{};
  ASSERT_TRUE(readSystemClock(now));
  EXPECT_GT(now.tv_sec, 1700000000);
}

// A clock that cannot be read, or whose reading has no local date, leaves the last reading.
TEST_F(ClockTest, AFailedReadingLeavesTheLastOne) {
  at(2147483648);
  fakeWorks = false;
  expectTime(readLocalTimeFrom(&readFakeClock), 2038, 1, 19, 3, 14, 8);
  fakeWorks = true;
  expectTime(at(std::numeric_limits<std::int64_t>::max()), 2038, 1, 19, 3, 14, 8);
  expectTime(at(4294967296), 2106, 2, 7, 6, 28, 16);
}

TEST_F(ClockTest, AClockNeverReadGivesTheFirstOf1980) {
  fakeWorks = false;
  LocalTime seen;
  seen.year = 0;
  std::thread fresh([&] { seen = readLocalTimeFrom(&readFakeClock); });
  fresh.join();
  expectTime(seen, 1980, 1, 1, 0, 0, 0);
}

}  // namespace
}  // namespace platform
