#include "platform/clock/clock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>

#include "platform/thread/thread.h"
#include "tests/support/test_folder.h"

namespace platform::clock {
namespace {

using namespace std::chrono_literals;

DateTime at(const std::string& text) {
  DateTime t;
  EXPECT_TRUE(parseDateTime(text, t)) << text;
  return t;
}

TEST(ClockText, ParseFormatAndCalendar) {
  struct Case {
    const char* text;
    int weekday;
  } cases[] = {
      {"2000-01-01 00:00:00", 6}, {"1970-01-01 00:00:00", 4}, {"2026-12-14 15:55:00", 1},
      {"2024-02-29 23:59:59", 4}, {"1960-01-01 12:00:00", 5}, {"2059-12-31 00:00:01", 3},
  };
  for (const auto& c : cases) {
    DateTime t = at(c.text);
    EXPECT_EQ(formatDateTime(t), c.text);
    EXPECT_EQ(t.weekday, c.weekday) << c.text;
    EXPECT_EQ(fromLocalEpochMs(toLocalEpochMs(t)), t);
  }
  DateTime t;
  for (const char* bad : {"2023-02-29 00:00:00", "2026-13-01 00:00:00", "2026-12-14 24:00:00", "2026-12-14",
                          "20261214 000000", "2026-12-14 10:00:00x", ""}) {
    EXPECT_FALSE(parseDateTime(bad, t)) << bad;
  }
  // Across midnight and the year's end.
  EXPECT_EQ(formatDateTime(fromLocalEpochMs(toLocalEpochMs(at("2026-12-31 23:59:59")) + 1000)), "2027-01-01 00:00:00");
}

TEST(TestClockTest, FrozenClockMovesOnlyWhenToldOrWhenSlept) {
  TestClock clock(at("2026-12-31 23:59:58"));
  EXPECT_EQ(formatDateTime(clock.now()), "2026-12-31 23:59:58");
  clock.sleepFor(1500ms);
  EXPECT_EQ(clock.now().millisecond, 500);
  clock.advance(1000ms);
  EXPECT_EQ(formatDateTime(clock.now()), "2027-01-01 00:00:00");
  clock.set(at("2026-06-01 06:59:59"));
  EXPECT_EQ(clock.now().hour, 6);
  // A loop of sleeps runs through hours of clock time at once.
  for (int i = 0; i < 60; ++i) clock.sleepFor(60s);
  EXPECT_EQ(formatDateTime(clock.now()), "2026-06-01 07:59:59");
}

// Spans measured on a test clock (a file's settle time) are as long as its time ran, slept, waited and
// was advanced; setting it, back or forward, as the host's clock is set, lengthens or shortens none.
TEST(TestClockTest, SteadyReadingMovesWithTheClockButNotWhenItIsSet) {
  TestClock clock(at("2026-10-25 02:59:59"));
  const auto start = clock.steadyNow();
  const auto ran = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyNow() - start); };
  clock.sleepFor(1500ms);
  EXPECT_EQ(ran(), 1500ms);
  EXPECT_FALSE(clock.waitFor(60s, {}));
  EXPECT_EQ(ran(), 2500ms);
  clock.advance(500ms);
  EXPECT_EQ(ran(), 3000ms);
  clock.set(at("2026-10-25 02:00:00"));
  clock.set(at("2026-12-31 23:00:00"));
  clock.advance(-1000ms);
  EXPECT_EQ(ran(), 3000ms);

  // A running clock's time counts until it is set or stopped.
  clock.setSpeed(1000.0);
  clock.sleepFor(2000ms);
  clock.set(at("2026-01-01 00:00:00"));
  clock.setSpeed(0);
  const auto stopped = ran();
  EXPECT_GE(stopped, 5000ms);
  clock.set(at("2026-01-01 00:00:00"));
  EXPECT_EQ(ran(), stopped);
}

// A wait on a test clock is a step of at most a second of its time, so that its waiter sees at once
// where a test has put the clock; a readable descriptor ends it without moving the clock.
TEST(TestClockTest, WaitsAreStepsOfAtMostASecondAndEndForADescriptor) {
  TestClock clock(at("2026-03-10 10:00:00"));
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const int fds[] = {pipeFds[0]};
  EXPECT_FALSE(clock.waitFor(60s, fds));
  EXPECT_EQ(formatDateTime(clock.now()), "2026-03-10 10:00:01");
  EXPECT_FALSE(clock.waitFor(300ms, fds));
  EXPECT_EQ(clock.now().millisecond, 300);
  ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
  EXPECT_TRUE(clock.waitFor(60s, fds));
  EXPECT_EQ(clock.now().millisecond, 300);
  EXPECT_TRUE(SystemClock().waitFor(60s, fds));  // readable: no wait at all
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(TestClockTest, RunningClockAndKilledSleep) {
  TestClock clock(at("2026-01-01 00:00:00"), 1000.0);
  clock.sleepFor(2000ms);  // two real milliseconds at least
  DateTime later = clock.now();
  EXPECT_GE(toLocalEpochMs(later) - toLocalEpochMs(at("2026-01-01 00:00:00")), 2000);

  std::atomic<bool> started{false};
  thread::KillableThread t("sleeper", [&] {
    started = true;
    SystemClock().sleepFor(std::chrono::hours(1));
  });
  while (!started) std::this_thread::sleep_for(1ms);
  t.kill();
  t.join();
  EXPECT_FALSE(t.alive());
}

TEST(SystemClockTest, MatchesTheLocalTime) {
  DateTime now = SystemClock().now();
  std::time_t raw = std::time(nullptr);
  std::tm tm;
  ::localtime_r(&raw, &tm);
  EXPECT_EQ(now.year, tm.tm_year + 1900);
  EXPECT_EQ(now.weekday, fromLocalEpochMs(toLocalEpochMs(now)).weekday);
}

// The clock file as a test drives it from outside: the time counts from the file's last change.
TEST(FileClockTest, TimeComesFromTheFileAndItsChangeTime) {
  tests::support::TestFolder dir;
  std::string file = dir.write("clock", "2026-12-31 23:59:50 0\n");
  FileClock clock(file);
  EXPECT_EQ(formatDateTime(clock.now()), "2026-12-31 23:59:50");  // frozen

  // Written (by the file's time stamp) 100 seconds ago at speed 2: 200 seconds later.
  dir.write("clock", "2026-12-31 23:59:50 2\n");
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 100;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  DateTime t = clock.now();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.hour, 0);
  EXPECT_GE(t.minute * 60 + t.second, 190);

  // Speed 1 when none is given; the real clock when the file is unreadable.
  dir.write("clock", "2030-05-05 05:05:05\n");
  EXPECT_EQ(clock.now().year, 2030);
  dir.write("clock", "garbage\n");
  EXPECT_EQ(clock.now().year, SystemClock().now().year);
  FileClock missing(dir.file("none"));
  EXPECT_EQ(missing.now().year, SystemClock().now().year);
}

}  // namespace
}  // namespace platform::clock
