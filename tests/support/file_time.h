// File times for tests that check the dates other programs read from our files: a local time, and
// setting a file's modification time to it.
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "platform/clock/clock.h"

namespace korvan::testing {

inline platform::clock::DateTime localTime(int year, int month, int day, int hour, int minute, int second) {
  platform::clock::DateTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  return t;
}

inline void setFileTime(const std::filesystem::path& file, const platform::clock::DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  utimbuf times{when, when};
  ASSERT_EQ(::utime(file.c_str(), &times), 0) << file;
}

}  // namespace korvan::testing
