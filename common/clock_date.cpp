/*
 * Turns a clock reading into the programs' date and into an hh:mm:ss time text. today() keeps only
 * the year, month and day of the clock's current reading.
 */
#include "common/clock_date.h"

#include <cstdio>

namespace common {

base::Date dateOf(const platform::clock::DateTime& t) { return base::Date::fromYmd(t.year, t.month, t.day); }

base::Date today(const platform::clock::Clock& clock) { return dateOf(clock.now()); }

std::string timeText(const platform::clock::DateTime& t) {
  char buf[16];
  // % 100 limits each part to two digits, so the text always fits the buffer.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

}  // namespace common
