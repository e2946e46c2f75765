// One interface for the local date and time and for sleeping, so that the midnight, year-change and
// time-window rules can be run without waiting.
//
// processClock() is the clock of the real programs. It is the system clock unless the environment
// variable KORVAN_FAKE_CLOCK names a file; then the time is read from that file, which a test may
// rewrite at any moment from outside the process (the service and the tools it starts share it):
//
//     YYYY-MM-DD hh:mm:ss [speed]
//
// The time in the file is the local time at the moment the file was last written (its modification
// time); from then on the clock runs at `speed` times real time (default 1; 0 freezes it). A sleep of
// d lasts d / speed of real time (with speed 0: d). An unreadable file or line is read as the real
// clock. Local times of a test clock have no daylight-saving jumps.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace platform::clock {

struct DateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 0;  // 0 = Sunday .. 6 = Saturday

  int secondsOfDay() const { return hour * 3600 + minute * 60 + second; }
  bool operator==(const DateTime&) const = default;
};

// "YYYY-MM-DD hh:mm:ss" <-> DateTime; parse answers false for anything else (weekday is filled in).
bool parseDateTime(const std::string& text, DateTime& out);
std::string formatDateTime(const DateTime& t);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() const = 0;  // local time
  // Sleeps the given clock time; a wait point of the thread layer (throws ThreadKilled on a kill).
  virtual void sleepFor(std::chrono::milliseconds duration) const = 0;
  // Waits until one of the descriptors is readable or the clock time limit has passed, whichever comes
  // first; a wait point like sleepFor(). True when a descriptor is readable. Only the system clock
  // waits the whole limit in one: a clock that tests set or move ends the wait after at most
  // kLongestStep of its time, so that a waiter sees at once where a test has put the clock. A waiter
  // therefore looks at the time again after every return.
  virtual bool waitFor(std::chrono::milliseconds limit, std::span<const int> fds) const;
  // A reading that never goes back, for how long something has lasted (only differences count): the
  // local time jumps at a daylight-saving change or when the clock is set. The host's steady clock
  // here (the system and the file clock); a test clock moves it with its own time.
  virtual std::chrono::steady_clock::time_point steadyNow() const;

  static constexpr std::chrono::milliseconds kLongestStep{1000};
};

class SystemClock final : public Clock {
 public:
  DateTime now() const override;
  void sleepFor(std::chrono::milliseconds duration) const override;
  bool waitFor(std::chrono::milliseconds limit, std::span<const int> fds) const override;
};

// A clock that tests set and move. Time runs at `speed` times real time from the last set() (0 = frozen,
// the default); advance() moves it at once. A sleep on a running clock lasts d / speed of real time; on
// a frozen clock it moves the clock by d and returns after a real millisecond (still a wait point), so
// loops that sleep run through hours at once. Its steady reading moves as its time runs, sleeps and is
// advanced, but not when it is set (as a host's steady clock stays when its local time is set).
// Thread-safe.
class TestClock final : public Clock {
 public:
  explicit TestClock(const DateTime& start, double speed = 0.0);
  DateTime now() const override;
  void sleepFor(std::chrono::milliseconds duration) const override;
  // On a frozen clock: a real millisecond for the descriptors, then the clock moves by the step.
  bool waitFor(std::chrono::milliseconds limit, std::span<const int> fds) const override;
  std::chrono::steady_clock::time_point steadyNow() const override;
  void set(const DateTime& t);
  void advance(std::chrono::milliseconds by);
  void setSpeed(double speed);

 private:
  // Milliseconds that the running clock has moved from anchor_ until now (under the mutex).
  int64_t runMs(std::chrono::steady_clock::time_point now) const;
  // Both readings move by ms (under the mutex).
  void move(int64_t ms) const;

  mutable std::mutex mutex_;
  mutable int64_t baseMs_ = 0;    // "local epoch" milliseconds at anchor_ (a frozen clock moves in sleeps)
  mutable int64_t steadyMs_ = 0;  // the steady reading at anchor_, from steadyStart_
  std::chrono::steady_clock::time_point steadyStart_;
  std::chrono::steady_clock::time_point anchor_;
  double speed_ = 0.0;
};

// The clock of KORVAN_FAKE_CLOCK (see above), re-reading the file when it changes.
class FileClock final : public Clock {
 public:
  explicit FileClock(std::string file);
  DateTime now() const override;
  void sleepFor(std::chrono::milliseconds duration) const override;
  bool waitFor(std::chrono::milliseconds limit, std::span<const int> fds) const override;

 private:
  struct Reading;
  bool read(Reading& out) const;
  std::string file_;
};

// The real programs' clock (chosen once from the environment).
const Clock& processClock();

// Minutes east of UTC of the host's time zone at a local time, for dates written with their zone
// (a time in a daylight-saving gap or overlap takes the offset the C library chooses for it).
int utcOffsetMinutes(const DateTime& local);

// Conversions used by the clocks: milliseconds since 1970-01-01 00:00 of a time taken as it stands.
int64_t toLocalEpochMs(const DateTime& t);
DateTime fromLocalEpochMs(int64_t ms);

// A point in time given in seconds since 1970 UTC (a file's time, a server's timestamp) as local time.
DateTime localTimeOf(std::time_t seconds);
// The other way: a local time as seconds since 1970 UTC (-1 when the C library cannot place it).
std::time_t epochSecondsOf(const DateTime& local);

}  // namespace platform::clock
