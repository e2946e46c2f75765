/*
 * Advances a test clock one second past 23:59:59 on 31 December. Both today() and timeText() must
 * follow into the next year, read again after the advance.
 */
#include "common/clock_date.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(ClockDate, TodayAndTimeAcrossTheYearChange) {
  platform::clock::DateTime t;
  ASSERT_TRUE(platform::clock::parseDateTime("2026-12-31 23:59:59", t));
  platform::clock::TestClock clock(t);
  EXPECT_EQ(base::dtos(today(clock)), "20261231");
  EXPECT_EQ(timeText(clock.now()), "23:59:59");
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(base::dtos(today(clock)), "20270101");
  EXPECT_EQ(timeText(clock.now()), "00:00:00");
}

}  // namespace
}  // namespace common
