// File times for tests that check the dates other programs read from our files: a local time, and
// setting a file's modification time to it.
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "platform/clock/clock.h"

namespace tests::support {

inline platform::clock::DateTime localTime(int year, int month, int day, int hour, int minute, int second) {
  platform::clock::DateTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  return t;
}

inline void setFileTime(const std::filesystem::path& file, const platform::clock::DateTime& t) {
  const std::time_t when = platform::clock::epochSecondsOf(t);
  utimbuf times{when, when};
  ASSERT_EQ(::utime(file.c_str(), &times), 0) << file;
}

}  // namespace tests::support
