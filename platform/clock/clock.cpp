/*
 * Implements the clock interface three ways over shared calendar arithmetic. The helpers convert
 * between a DateTime taken as it stands and milliseconds since 1970-01-01 with no time zone
 * involved; the C library is used only for the host's real local time and UTC offset. SystemClock
 * reads the host clock and waits the whole limit. TestClock keeps a base time, an anchor and a
 * speed under a mutex and moves its own readings when frozen, while FileClock re-reads its file on
 * each now, sleep and wait. processClock picks the system or file clock once from the environment.
 */
#include "platform/clock/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/thread/thread.h"

namespace platform::clock {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the year's end; January and February belong to
  // the previous year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Check: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 =
  // 719468, which the offset cancels to day 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

bool validDate(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + ((m == 2 && leap) ? 1 : 0);
}

// Real duration of a clock duration, d / speed rounded up: 1000 ms at speed 3 lasts 334 ms; speed
// 0 or less keeps d.
std::chrono::milliseconds scaled(std::chrono::milliseconds d, double speed) {
  if (speed <= 0) return d;
  return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(static_cast<double>(d.count()) / speed)));
}

std::chrono::milliseconds stepOf(std::chrono::milliseconds limit) {
  return std::clamp(limit, std::chrono::milliseconds(0), Clock::kLongestStep);
}

}  // namespace

bool Clock::waitFor(std::chrono::milliseconds limit, std::span<const int> fds) const {
  // Data is looked for without waiting, then one step is slept through the virtual sleepFor and
  // the descriptors checked again, so data arriving mid-step is seen only at its end.
  if (thread::waitReadable(fds, std::chrono::milliseconds(0))) return true;
  sleepFor(stepOf(limit));
  return thread::waitReadable(fds, std::chrono::milliseconds(0));
}

std::chrono::steady_clock::time_point Clock::steadyNow() const { return std::chrono::steady_clock::now(); }

int64_t toLocalEpochMs(const DateTime& t) {
  return daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * kMsPerDay +
         (static_cast<int64_t>(t.hour) * 3600 + t.minute * 60 + t.second) * 1000 + t.millisecond;
}

DateTime fromLocalEpochMs(int64_t ms) {
  // Floor division: ms = -1 gives day -1 and rest 86399999, 23:59:59.999 of the day before, so
  // rest always lies within one day.
  int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  int64_t rest = ms - days * kMsPerDay;
  DateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  // Adding 11 keeps the remainder positive for negative days: day -1 gives (-1 + 11) % 7 = 3,
  // Wednesday.
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  return t;
}

std::time_t epochSecondsOf(const DateTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

int utcOffsetMinutes(const DateTime& local) {
  const std::time_t seconds = epochSecondsOf(local);
  std::tm tm{};
  // tm_gmtoff is in seconds east of UTC; a time mktime cannot place gives offset 0.
  if (seconds == static_cast<std::time_t>(-1) || ::localtime_r(&seconds, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

bool parseDateTime(const std::string& text, DateTime& out) {
  int y, mo, d, h, mi, s;
  char tail;
  // The %c must stay unmatched: a character after the seconds makes 7 conversions and the text is
  // rejected.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  if (!validDate(y, mo, d) || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  DateTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  // The round trip through epoch milliseconds fills in weekday.
  out = fromLocalEpochMs(toLocalEpochMs(t));
  return true;
}

std::string formatDateTime(const DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100, t.day % 100,
                t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

// ---- SystemClock ----

DateTime localTimeOf(std::time_t seconds) {
  std::tm tm;
  ::localtime_r(&seconds, &tm);
  DateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  // A leap second (60) is held at 59 so parseDateTime's range still holds; millisecond stays 0
  // here.
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  t.weekday = tm.tm_wday;
  return t;
}

DateTime SystemClock::now() const {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  DateTime t = localTimeOf(ts.tv_sec);
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

void SystemClock::sleepFor(std::chrono::milliseconds duration) const { thread::sleepFor(duration); }

bool SystemClock::waitFor(std::chrono::milliseconds limit, std::span<const int> fds) const {
  return thread::waitReadable(fds, std::max(limit, std::chrono::milliseconds(0)));
}

// ---- TestClock ----

TestClock::TestClock(const DateTime& start, double speed)
    : baseMs_(toLocalEpochMs(start)),
      steadyStart_(std::chrono::steady_clock::now()),
      anchor_(steadyStart_),
      speed_(speed < 0 ? 0 : speed) {}

int64_t TestClock::runMs(std::chrono::steady_clock::time_point now) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - anchor_);
  // Example: 500 real ms since the anchor at speed 2 give 1000 ms; at speed 0 nothing runs.
  return static_cast<int64_t>(static_cast<double>(elapsed.count()) * speed_);
}

void TestClock::move(int64_t ms) const {
  baseMs_ += ms;
  steadyMs_ += std::max<int64_t>(ms, 0);  // a clock moved back is a clock set back
}

DateTime TestClock::now() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fromLocalEpochMs(baseMs_ + runMs(std::chrono::steady_clock::now()));
}

std::chrono::steady_clock::time_point TestClock::steadyNow() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // steadyMs_ holds everything moved or run before the anchor, so the reading never decreases
  // across set() and setSpeed().
  return steadyStart_ + std::chrono::milliseconds(steadyMs_ + runMs(std::chrono::steady_clock::now()));
}

void TestClock::sleepFor(std::chrono::milliseconds duration) const {
  // The speed is copied and the lock released before sleeping, so other threads can set or move
  // the clock meanwhile.
  double speed;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    speed = speed_;
  }
  if (speed > 0) {
    thread::sleepFor(scaled(duration, speed));
    return;
  }
  thread::sleepFor(std::chrono::milliseconds(1));
  std::lock_guard<std::mutex> guard(mutex_);
  // Checked again because another thread may have started the clock during the real millisecond; a
  // running clock is not also moved.
  if (speed_ <= 0) move(duration.count());
}

bool TestClock::waitFor(std::chrono::milliseconds limit, std::span<const int> fds) const {
  const std::chrono::milliseconds step = stepOf(limit);
  double speed;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    speed = speed_;
  }
  if (speed > 0) return thread::waitReadable(fds, scaled(step, speed));
  // Frozen: data readable within a real millisecond ends the wait with the clock unmoved;
  // otherwise the clock moves by one step, at most kLongestStep.
  if (thread::waitReadable(fds, std::chrono::milliseconds(1))) return true;
  std::lock_guard<std::mutex> guard(mutex_);
  if (speed_ <= 0) move(step.count());
  return false;
}

void TestClock::set(const DateTime& t) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto now = std::chrono::steady_clock::now();
  steadyMs_ += runMs(now);  // the steady reading keeps what ran until now
  baseMs_ = toLocalEpochMs(t);
  anchor_ = now;
}

void TestClock::advance(std::chrono::milliseconds by) {
  std::lock_guard<std::mutex> guard(mutex_);
  move(by.count());
}

void TestClock::setSpeed(double speed) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // The time run at the old speed goes into both readings and the anchor restarts, so the new
  // speed applies only from now: 500 real ms at speed 2 add 1000 ms first.
  const int64_t ran = runMs(now);
  baseMs_ += ran;
  steadyMs_ += ran;
  anchor_ = now;
  speed_ = speed < 0 ? 0 : speed;
}

// ---- FileClock ----

struct FileClock::Reading {
  int64_t baseMs = 0;     // the file's time
  int64_t writtenMs = 0;  // real time (epoch ms) of the file's last change
  double speed = 1.0;
};

FileClock::FileClock(std::string file) : file_(std::move(file)) {}

bool FileClock::read(Reading& out) const {
  struct stat st;
  if (::stat(file_.c_str(), &st) != 0) return false;
  // Read with the standard library, not the file module: the fake clock is a test instrument and must
  // not use up the calls that a test counts through the file module's fault seam.
  std::ifstream in(file_);
  std::string line;
  if (!std::getline(in, line)) return false;
  // The first 19 characters hold the date and time; anything after them is the optional speed.
  if (line.size() < 19) return false;
  DateTime t;
  if (!parseDateTime(line.substr(0, 19), t)) return false;
  double speed = 1.0;
  std::istringstream rest(line.substr(19));
  if (!(rest >> speed)) speed = 1.0;
  // A missing, non-numeric, infinite or negative speed becomes 1; 0 stays and freezes the clock.
  if (!std::isfinite(speed) || speed < 0) speed = 1.0;
  out.baseMs = toLocalEpochMs(t);
  out.writtenMs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  out.speed = speed;
  return true;
}

DateTime FileClock::now() const {
  Reading r;
  if (!read(r)) return SystemClock().now();
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  int64_t realMs = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  // A modification time in the future counts as no time elapsed. Example: ten real seconds after
  // the write at speed 2, the clock shows the file's time plus 20 s.
  int64_t elapsed = realMs > r.writtenMs ? realMs - r.writtenMs : 0;
  return fromLocalEpochMs(r.baseMs + static_cast<int64_t>(static_cast<double>(elapsed) * r.speed));
}

void FileClock::sleepFor(std::chrono::milliseconds duration) const {
  Reading r;
  double speed = read(r) ? r.speed : 1.0;
  // With speed 0, scaled() keeps the duration, so a sleep on a frozen file clock lasts its full
  // length in real time.
  thread::sleepFor(scaled(duration, speed));
}

bool FileClock::waitFor(std::chrono::milliseconds limit, std::span<const int> fds) const {
  Reading r;
  const double speed = read(r) ? r.speed : 1.0;
  return thread::waitReadable(fds, scaled(stepOf(limit), speed));
}

const Clock& processClock() {
  // Chosen on the first call and kept for the process; the function-local static is initialised
  // once even with concurrent first callers.
  static const std::unique_ptr<Clock> clock = []() -> std::unique_ptr<Clock> {
    const char* file = std::getenv("KORVAN_FAKE_CLOCK");
    if (file != nullptr && *file != '\0') return std::make_unique<FileClock>(file);
    return std::make_unique<SystemClock>();
  }();
  return *clock;
}

}  // namespace platform::clock
