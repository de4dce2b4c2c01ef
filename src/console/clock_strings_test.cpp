/*
 * Checks the formatters against tables of fixed times, then the reading of the clock through a
 * source that counts its calls. The tables need no clock, since the formatters are static.
 */
#include "console/clock_strings.h"

#include <gtest/gtest.h>

namespace console {
namespace {

platform::LocalTime at(int year, int month, int day, int hour, int minute, int second,
                       long hundredths) {
  // One hundredth is 10,000,000 nanoseconds, so 50 gives exactly the half second at which rounding
  // turns upward.
  return platform::LocalTime{year, month, day, hour, minute, second, hundredths * 10'000'000};
}

TEST(ClockStringsTest, TimeRoundsHalfASecondUpAndNeverWrapsTheHour) {
  struct Case {
    platform::LocalTime time;
    const char* text;
  };
  // The cases written without the helper lie one nanosecond apart on either side of the half
  // second, finer than hundredths can express. The leap second is cut to 59 before rounding, so
  // with no fraction it stays 23:59:59.
  const Case cases[] = {
      {at(1994, 12, 7, 9, 5, 7, 49), "09:05:07"},
      {at(1994, 12, 7, 9, 5, 7, 50), "09:05:08"},
      {at(1994, 12, 7, 10, 59, 59, 50), "11:00:00"},
      {at(1994, 12, 7, 10, 59, 58, 99), "10:59:59"},
      {at(1994, 12, 7, 23, 59, 59, 50), "24:00:00"},
      {at(1994, 12, 7, 23, 59, 59, 99), "24:00:00"},
      {at(1994, 12, 7, 0, 0, 0, 0), "00:00:00"},
      {at(1994, 12, 7, 7, 0, 9, 0), "07:00:09"},
      {{1994, 12, 7, 9, 5, 7, 499'999'999}, "09:05:07"},
      {{1994, 12, 7, 9, 5, 7, 500'000'000}, "09:05:08"},
      {at(1994, 12, 31, 23, 59, 60, 0), "23:59:59"},  // a leap second
  };
  for (const Case& c : cases) EXPECT_EQ(Clock::formatTime(c.time), c.text);
}

TEST(ClockStringsTest, DateIsMonthDayYear) {
  struct Case {
    int year, month, day;
    const char* text;
  };
  const Case cases[] = {{1994, 12, 7, "12-07-1994"}, {1999, 12, 31, "12-31-1999"},
                        {2000, 1, 1, "01-01-2000"},  {2099, 3, 5, "03-05-2099"},
                        {2009, 6, 30, "06-30-2009"}, {1979, 1, 2, "01-02-1979"},
                        {812, 4, 5, "04-05-0812"},   {12345, 1, 1, "01-01-9999"}};
  for (const Case& c : cases)
    EXPECT_EQ(Clock::formatDate(at(c.year, c.month, c.day, 12, 0, 0, 0)), c.text);
}

TEST(ClockStringsTest, EachCallReadsTheClockAfresh) {
  // Static, so the lambda needs no capture and still converts to the plain function pointer
  // Source.
  static int calls = 0;
  Clock clock([] {
    ++calls;
    return at(1994, 12, 7, 9, 5, 8 + calls, 0);
  });
  EXPECT_EQ(clock.timeString(), "09:05:09");
  EXPECT_EQ(clock.timeString(), "09:05:10");
  // The date takes a reading of its own, which makes the third call.
  EXPECT_EQ(clock.dateString(), "12-07-1994");
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace console
