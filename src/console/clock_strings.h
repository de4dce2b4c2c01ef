// The clock texts of the panels: the time of day as hh:mm:ss and the date as mm-dd-yyyy, each
// read afresh from the clock.
#pragma once

#include "base/text.h"
#include "platform/clock.h"

namespace console {

class Clock {
 public:
  using Source = platform::LocalTime (*)();
  explicit Clock(Source source = &platform::readLocalTime) : source_(source) {}

  // The time of day rounded to the nearest second, half a second going up; the hour is not
  // wrapped, so 23:59:59.5 gives "24:00:00". Always 8 characters.
  base::Text timeString() const { return formatTime(source_()); }
  // The date, month first. Always 10 characters for the years 0 to 9999.
  base::Text dateString() const { return formatDate(source_()); }

  static base::Text formatTime(const platform::LocalTime& t);
  static base::Text formatDate(const platform::LocalTime& t);

 private:
  Source source_;
};

}  // namespace console
